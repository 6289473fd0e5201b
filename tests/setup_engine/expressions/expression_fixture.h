// Test bench of the expression evaluator: the host firmware with HII and
// Unicode Collation, a package list with an en-US string package, finished
// form tables with one form set of questions over a cached varstore, an
// IFR byte builder and a runner that evaluates a suppress-if expression for
// a control on page 1.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_seams.h"
#include "form_tables.h"
#include "ifr_expression.h"
#include "ifr_expression_services.h"
#include "uefi/hii/ifr.h"
#include "uefi/hii/string_package.h"
#include "uefi/protocols/regular_expression.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/misc/host_misc.h"

namespace expr_test {

// Little-endian bytes of a number.
inline std::vector<uint8_t> Le(uint64_t value, size_t width) {
  std::vector<uint8_t> bytes(width);
  for (size_t i = 0; i < width; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

// Builds IFR op-code streams.
struct Ifr {
  std::vector<uint8_t> b;

  Ifr &Op(uint8_t code, const std::vector<uint8_t> &body = {}, bool scope = false) {
    b.push_back(code);
    b.push_back(static_cast<uint8_t>((2 + body.size()) | (scope ? 0x80 : 0)));
    b.insert(b.end(), body.begin(), body.end());
    return *this;
  }
  Ifr &U8(uint8_t v) { return Op(EFI_IFR_UINT8_OP, Le(v, 1)); }
  Ifr &U16(uint16_t v) { return Op(EFI_IFR_UINT16_OP, Le(v, 2)); }
  Ifr &U32(uint32_t v) { return Op(EFI_IFR_UINT32_OP, Le(v, 4)); }
  Ifr &U64(uint64_t v) { return Op(EFI_IFR_UINT64_OP, Le(v, 8)); }
  Ifr &True() { return Op(EFI_IFR_TRUE_OP); }
  Ifr &False() { return Op(EFI_IFR_FALSE_OP); }
  Ifr &Str(uint16_t id) { return Op(EFI_IFR_STRING_REF1_OP, Le(id, 2)); }
  Ifr &QRef1(uint16_t id) { return Op(EFI_IFR_QUESTION_REF1_OP, Le(id, 2)); }
  Ifr &End() { return Op(EFI_IFR_END_OP); }
  Ifr &Then(const Ifr &other) {
    b.insert(b.end(), other.b.begin(), other.b.end());
    return *this;
  }
};

// What an evaluation gave.
struct Outcome {
  EFI_STATUS status;
  IFR_EXPRESSION_VALUE value;
  UINTN consumed;
  uint64_t Number() const {
    uint64_t n = 0;
    memcpy(&n, &value.Value, 8);
    return n;
  }
};

constexpr EFI_GUID kFormSetGuid = EFI_GUID_INIT(0x6A1C2B3D, 0x4E5F, 0x4061, 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9);
constexpr EFI_GUID kOtherFormSetGuid =
    EFI_GUID_INIT(0x1F2E3D4C, 0x5B6A, 0x4798, 0x86, 0x75, 0x64, 0x53, 0x42, 0x31, 0x20, 0x1F);
constexpr UINT64 kOtherHandle = 0x5000;

// Question ids and storage offsets of the fixture's form set (variable 0).
enum : uint16_t {
  kQOneOf = 1,     // UINT8 one-of at 0
  kQNumeric = 2,   // UINT16 numeric at 2
  kQCheckBox = 3,  // check box at 4
  kQString = 4,    // 5-character string at 6
  kQDate = 5,      // date at 16
  kQFarPage = 6,   // UINT16 numeric at 20, on page 2
  kQOddString = 7, // string of 3 bytes at 24
  kQSubject = 8,   // UINT8 numeric at 27: the control the expressions belong to
  kQOtherSet = 1,  // in the other form set (page 3): UINT8 at 28
};
constexpr UINT16 kVarStoreId = 7;  // variable 1: the GET/SET varstore

class ExpressionTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    RegisterPackageList();
    poolAtStart_ = HostPoolAllocationCount();
    BuildCache();
    BuildTables();
  }

  void TearDown() override {
    gFormTables = FORM_TABLES{};
    for (UINT32 i = 0; i < gVariableCacheEntries; i++) FreePoolAndClear(&gVariableCache[i].Buffer);
    FreePoolAndClear(&gVariableCache);
    gVariableCacheEntries = 0;
    FreeExpressionStacks();
    gUnicodeCollation = nullptr;
    ForgetDevicePathToText();
    ReleaseSetupStrings();
    EXPECT_EQ(HostPoolAllocationCount(), poolAtStart_) << "pool blocks leaked";
    HostFirmwareStop();
  }

  // ---- Strings ----

  UINT16 Str(const std::u16string &text) {
    EFI_STRING_ID id = 0;
    EXPECT_EQ(HostHiiString()->NewString(HostHiiString(), handle_, &id, "en-US", nullptr, text.c_str(), nullptr),
              EFI_SUCCESS);
    return id;
  }
  std::u16string Text(UINT16 id) {
    char16_t buffer[256] = {};
    UINTN size = sizeof(buffer);
    if (EFI_ERROR(HostHiiString()->GetString(HostHiiString(), "en-US", handle_, id, buffer, &size, nullptr))) {
      return u"<missing>";
    }
    return buffer;
  }
  UINT64 Handle() const { return reinterpret_cast<UINT64>(handle_); }

  // ---- Storage ----

  void Poke(UINT32 index, UINT32 offset, const std::vector<uint8_t> &bytes) {
    ASSERT_EQ(SetSetupValue(index, offset, static_cast<UINT32>(bytes.size()), bytes.data()), EFI_SUCCESS);
  }
  uint64_t Peek(UINT32 index, UINT32 offset, UINT32 width) {
    uint64_t value = 0;
    EXPECT_EQ(GetSetupValue(index, offset, width, &value, 0), EFI_SUCCESS);
    return value;
  }

  // ---- Evaluation ----

  // A control of page 1 (question kQSubject) whose condition is `bytes`.
  CONTROL_INFO SubjectControl(const std::vector<uint8_t> &bytes) {
    CONTROL_INFO control = *subject_;
    control.Condition = reinterpret_cast<UINT64>(bytes.data());
    return control;
  }
  // Evaluates `suppressif <expression> endif` for the subject control.
  Outcome Eval(const Ifr &expression) {
    Ifr whole;
    whole.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).Then(expression).End();
    return EvalRaw(whole.b);
  }
  Outcome EvalRaw(const std::vector<uint8_t> &bytes) {
    stored_.push_back(bytes);
    CONTROL_INFO control = SubjectControl(stored_.back());
    Outcome outcome{};
    outcome.status = EvaluateIfrExpression(&control, &outcome.value, &outcome.consumed);
    return outcome;
  }
  Outcome EvalMap(const Ifr &expression) {
    stored_.push_back(expression.b);
    Outcome outcome{};
    outcome.status = EvaluateMapExpression(stored_.back().data(), subject_, &outcome.value);
    return outcome;
  }

  // Controls of the fixture by question id on page 1 (or rules by rule id).
  CONTROL_INFO *PageControl(UINT32 page, UINT32 index) {
    PAGE_INFO *record = nullptr;
    if (EFI_ERROR(GetPageRecord(page, &record))) return nullptr;
    return GetPageControl(record, index);
  }
  // Rule `id` evaluates `expression`; the rule record is the first control
  // of page 1.
  void SetRule(UINT8 id, const Ifr &expression) {
    Ifr whole;
    whole.Op(EFI_IFR_RULE_OP, {id}, true).Then(expression).End();
    stored_.push_back(whole.b);
    CONTROL_INFO *rule = ruleControls_[id == 1 ? 0 : 1];
    rule->QuestionId = id;
    rule->Condition = reinterpret_cast<UINT64>(stored_.back().data());
  }
  // The inconsistent-if record of question kQNumeric with `expression`.
  CONTROL_INFO *SetCheckRecord(const Ifr &expression) {
    Ifr whole;
    whole.Op(EFI_IFR_INCONSISTENT_IF_OP, Le(0, 2), true).Then(expression).End();
    stored_.push_back(whole.b);
    checkRecord_->Condition = reinterpret_cast<UINT64>(stored_.back().data());
    return checkRecord_;
  }

 private:
  void RegisterPackageList();
  void BuildCache();
  void BuildTables();
  UINT32 AddControl(UINT16 type, UINT16 page, UINT16 id, const std::vector<uint8_t> *statement, UINT16 width,
                    UINT64 handle, UINT32 variable = 0);

  uint64_t poolAtStart_ = 0;
  EFI_HII_HANDLE handle_ = nullptr;
  std::deque<std::vector<uint8_t>> stored_;
  std::vector<uint8_t> controlArea_, pageBlock_, variableBlock_, guidBlock_;
  CONTROL_INFO *subject_ = nullptr;
  CONTROL_INFO *ruleControls_[2] = {};
  CONTROL_INFO *checkRecord_ = nullptr;
};

// One row of an op-code table: an expression and what it must give. A
// non-null text is the expected content of a string result.
struct Case {
  const char *name;
  std::function<Ifr(ExpressionTest &)> build;
  EFI_STATUS status;
  uint8_t type;
  uint64_t number;
  const char16_t *text;
};

}  // namespace expr_test
