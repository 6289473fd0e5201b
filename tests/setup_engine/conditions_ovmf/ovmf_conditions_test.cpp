// Condition states of the questions of OVMF's own forms: every control of
// every form set evaluates to a defined state, and two form sets whose
// suppress-if and disable-if expressions depend on constants and on values
// in the varstore cache give what a reading of their op-codes says.
#include <dirent.h>

#include <algorithm>
#include <functional>
#include <map>

#include "control_condition.h"
#include "engine_utility.h"
#include "form_seams.h"
#include "ifr_expression.h"
#include "ifr_expression_services.h"
#include "setup_engine/forms/forms_test_support.h"

namespace forms_test {
namespace {

class OvmfConditionsTest : public FormModelTest {
 protected:
  void SetUp() override {
    FormModelTest::SetUp();
    std::vector<std::string> files;
    if (DIR *dir = opendir(OVMF_FIXTURE_DIR)) {
      while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".hpk") files.push_back(name);
      }
      closedir(dir);
    }
    std::sort(files.begin(), files.end());
    for (const std::string &name : files) {
      for (Bytes &package : FormsPackages(ReadFile(std::string(OVMF_FIXTURE_DIR) + "/" + name))) {
        packages_.push_back(package);
        names_.push_back(name.substr(0, name.size() - 4));
      }
    }
    for (size_t i = 0; i < packages_.size(); i++) {
      FORM_SET_ITEM item = MakeItem(packages_[i], 0x1000 * (i + 1));
      ParseFormSet(&item);  // form sets of other classes are refused; they add nothing
      handles_[names_[i]] = item.HiiHandle;
    }
    FinishTables();
    gVariableCacheEntries = FinishedVariableCount();
    gVariableCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(gVariableCacheEntries * 16 + 16));
    for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
      gVariableCache[i].Size = GetVariableRecord(i)->Size;
      gVariableCache[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(gVariableCache[i].Size + 1));
    }
  }
  void TearDown() override {
    for (UINT32 i = 0; i < gVariableCacheEntries; i++) FreePoolAndClear(&gVariableCache[i].Buffer);
    FreePoolAndClear(&gVariableCache);
    gVariableCacheEntries = 0;
    FreeExpressionStacks();
    FormModelTest::TearDown();
  }

  // The question control `id` of form set `name` (check records excluded).
  CONTROL_INFO *Question(const std::string &name, uint16_t id) {
    for (CONTROL_INFO *control : ControlsOf(handles_[name])) {
      uint16_t type = control->Type & CONTROL_TYPE_MASK;
      if (control->QuestionId == id && control->Statement != 0 && type != CONTROL_TYPE_INCONSISTENT_IF &&
          type != CONTROL_TYPE_NO_SUBMIT_IF && type != CONTROL_TYPE_RULE)
        return control;
    }
    return nullptr;
  }
  // Stores `value` in the varstore bytes of question `id`.
  void SetQuestion(const std::string &name, uint16_t id, uint8_t value) {
    CONTROL_INFO *control = Question(name, id);
    ASSERT_NE(control, nullptr) << name << " question " << id;
    uint16_t offset = 0;
    memcpy(&offset, reinterpret_cast<const uint8_t *>(control->Statement) + 10, 2);
    ASSERT_EQ(SetSetupValue(control->VariableIndex, offset, 1, &value), EFI_SUCCESS);
  }
  UINT8 StateOf(const std::string &name, uint16_t id) {
    CONTROL_INFO *control = Question(name, id);
    EXPECT_NE(control, nullptr) << name << " question " << id;
    return control != nullptr ? EvaluateControlCondition(control) : 0xFF;
  }
  bool HaveFixtures() const { return !packages_.empty(); }

  std::vector<Bytes> packages_;
  std::vector<std::string> names_;
  std::map<std::string, uint64_t> handles_;
};

UINT8 Suppressed(bool condition) { return condition ? COND_SUPPRESSED : COND_SHOWN; }

TEST_F(OvmfConditionsTest, EveryControlOfEveryFormSetHasADefinedState) {
  if (!HaveFixtures()) GTEST_SKIP() << "no OVMF fixtures (Debian's ovmf is not installed)";
  size_t evaluated = 0;
  for (const auto &[name, handle] : handles_) {
    SCOPED_TRACE(name);
    for (CONTROL_INFO *control : ControlsOf(handle)) {
      UINT8 state = EvaluateControlCondition(control);
      uint16_t type = control->Type & CONTROL_TYPE_MASK;
      if (type == CONTROL_TYPE_INCONSISTENT_IF) {
        EXPECT_TRUE(state == COND_SHOWN || state == COND_INCONSISTENT) << int(state);
      } else if (type == CONTROL_TYPE_NO_SUBMIT_IF) {
        EXPECT_TRUE(state == COND_SHOWN || state == COND_NO_SUBMIT) << int(state);
      } else {
        EXPECT_TRUE(state == COND_SHOWN || state == COND_SUPPRESSED || state == COND_GRAYED_OUT)
            << "question " << control->QuestionId << ": " << int(state);
      }
      EXPECT_EQ(ExpressionValueDepth(), 0u) << "nothing is left on the value stack";
      evaluated++;
    }
  }
  EXPECT_GT(evaluated, 100u) << "the OVMF form sets were parsed";
}

// Ip4Dxe: 257 sits in "suppressif q256 == 0"; 258-261 in
// "suppressif q257 == 1 or q256 == 0"; 256 and the action 262 in none.
TEST_F(OvmfConditionsTest, Ip4ConfigQuestionsFollowTheirTwoCheckBoxes) {
  if (!HaveFixtures()) GTEST_SKIP() << "no OVMF fixtures (Debian's ovmf is not installed)";
  for (uint8_t dhcpOff : {0, 1}) {
    for (uint8_t enabled : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "q256=" << int(enabled) << " q257=" << int(dhcpOff));
      SetQuestion("Ip4Dxe", 256, enabled);
      SetQuestion("Ip4Dxe", 257, dhcpOff);
      EXPECT_EQ(StateOf("Ip4Dxe", 256), COND_SHOWN);
      EXPECT_EQ(StateOf("Ip4Dxe", 257), Suppressed(enabled == 0));
      for (uint16_t id : {258, 259, 260, 261}) {
        EXPECT_EQ(StateOf("Ip4Dxe", id), Suppressed(dhcpOff == 1 || enabled == 0)) << id;
      }
      EXPECT_EQ(StateOf("Ip4Dxe", 262), COND_SHOWN);
    }
  }
}

// Tcg2ConfigDxe: the device question 8192; most of the form sits in
// "suppressif q8192 in [0 1]", with nested suppress-ifs over the hidden
// numerics 1-8, which themselves sit in "disableif true".
TEST_F(OvmfConditionsTest, Tcg2ConfigQuestionsFollowTheDeviceAndTheHiddenInfo) {
  if (!HaveFixtures()) GTEST_SKIP() << "no OVMF fixtures (Debian's ovmf is not installed)";
  struct Values {
    const char *name;
    uint8_t device;        // q8192
    uint8_t info[9];       // q1..q8 (index = question id)
  };
  const std::vector<Values> rows = {
      {"device 2, every info set", 2, {0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"device 1 hides the form", 1, {0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"device 0 hides the form", 0, {0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"q7 clear hides 8200", 2, {0, 1, 1, 1, 1, 1, 1, 0, 1}},
      {"q3 clear hides 8197", 2, {0, 1, 1, 0, 1, 1, 1, 1, 1}},
      {"q1 and q5 clear hide 8199 and 8195", 2, {0, 0, 1, 1, 1, 0, 1, 1, 1}},
  };
  const std::string set = "Tcg2ConfigDxe";
  for (const Values &row : rows) {
    SCOPED_TRACE(row.name);
    SetQuestion(set, 8192, row.device);
    for (uint16_t id = 1; id <= 8; id++) SetQuestion(set, id, row.info[id]);
    bool hidden = row.device == 0 || row.device == 1;
    EXPECT_EQ(StateOf(set, 8192), COND_SHOWN);
    for (uint16_t id : {8202, 8201, 8193}) EXPECT_EQ(StateOf(set, id), Suppressed(hidden)) << id;
    EXPECT_EQ(StateOf(set, 8200), Suppressed(hidden || row.info[8] == 0 || row.info[7] == 0));
    // 8195..8199 are each hidden by one of q5..q1.
    for (uint16_t id = 8195; id <= 8199; id++) {
      EXPECT_EQ(StateOf(set, id), Suppressed(hidden || row.info[8200 - id] == 0)) << id;
    }
    // NOT applied to 8193's number gives no boolean, so the inner condition
    // of 8194 is false.
    EXPECT_EQ(StateOf(set, 8194), Suppressed(hidden));
    for (uint16_t id = 1; id <= 8; id++) EXPECT_EQ(StateOf(set, id), COND_SUPPRESSED) << "disable-if true: " << id;
  }
}

// The shape of Tcg2ConfigDxe's 8194 in a form of our own: a condition whose
// expression fails part-way (NOT of a number) and holds a scoped operand with its own END,
// then a sibling condition under the same outer one.
TEST_F(FormModelTest, AConditionAfterAFailingScopedExpressionStillCounts) {
  constexpr EFI_GUID kSet = EFI_GUID_INIT(0x51A2B3C4, 0xD5E6, 0x4F70, 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF9);
  Ifr ifr;
  ifr.FormSet(kSet, 0x20).VarStore(kSet, 1, 8, "State").Form(1, 0x21);
  ifr.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).Op(EFI_IFR_FALSE_OP, {});
  ifr.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true)
      .Op(EFI_IFR_QUESTION_REF1_OP, {10, 0}, true)
      .Op(EFI_IFR_NOT_OP, {})
      .Op(EFI_IFR_UINT8_OP, {23})
      .Op(EFI_IFR_EQUAL_OP, {})
      .End()
      .Numeric(10, 1, 0, EFI_IFR_NUMERIC_SIZE_1)
      .End()
      .End();
  ifr.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).Op(EFI_IFR_TRUE_OP, {}).Checkbox(11, 1, 1, 0).End();
  ifr.End().End().End();
  Bytes package = ifr.Package();
  FORM_SET_ITEM item = MakeItem(package, 0x1000);
  ASSERT_EQ(ParseFormSet(&item), EFI_SUCCESS);
  FinishTables();
  gVariableCacheEntries = FinishedVariableCount();
  gVariableCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(gVariableCacheEntries * sizeof(VARIABLE_CACHE_ENTRY)));
  for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
    gVariableCache[i].Size = GetVariableRecord(i)->Size;
    gVariableCache[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(gVariableCache[i].Size + 1));
  }
  std::map<uint16_t, UINT8> states;
  for (CONTROL_INFO *control : ControlsOf(0x1000)) states[control->QuestionId] = EvaluateControlCondition(control);
  EXPECT_EQ(states[10], COND_SHOWN) << "NOT of a number fails: the condition counts as false";
  EXPECT_EQ(states[11], COND_SUPPRESSED);
  for (UINT32 i = 0; i < gVariableCacheEntries; i++) FreePoolAndClear(&gVariableCache[i].Buffer);
  FreePoolAndClear(&gVariableCache);
  gVariableCacheEntries = 0;
  FreeExpressionStacks();
}

}  // namespace
}  // namespace forms_test
