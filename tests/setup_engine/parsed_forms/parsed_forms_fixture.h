// A package list assembled from tests/forms, installed in the host
// firmware's HII database and loaded by LoadSetupForms, with a zeroed
// working cache over every variable of the model.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_loading.h"
#include "form_seams.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "ifr_expression.h"
#include "ifr_expression_services.h"
#include "setup_engine/forms/forms_test_support.h"
#include "uefi/hii/ifr.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/misc/host_misc.h"

namespace parsed_forms {

using forms_test::Bytes;

// Runs tests against a form model loaded from a fixture file. SetUp only starts the host services;
// a test calls Load once, before the helpers that look up controls, store values or evaluate
// conditions. Load fills global tables and a cache with one entry per variable, which Store writes
// through SetSetupValue. TearDown releases these globals and compares the pool count with the one
// Load took.
class ParsedFormsTest : public ::testing::Test {
 protected:
  // Installs FORM_FIXTURE_DIR/<name>.hpk and loads the model from it.
  void Load(const std::string &name) {
    Bytes list = forms_test::ReadFile(std::string(FORM_FIXTURE_DIR) + "/" + name + ".hpk");
    ASSERT_GE(list.size(), sizeof(EFI_HII_PACKAGE_LIST_HEADER)) << name << ".hpk is missing";
    EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
    ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                                 &handle_),
              EFI_SUCCESS);
    // Counted after the install, so the database's own allocations for the list are not taken for
    // leaks. A nonzero value also tells TearDown that Load got this far.
    poolBefore_ = HostPoolAllocationCount();
    ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
    gVariableCacheEntries = FinishedVariableCount();
    // Sixteen bytes per entry and one entry spare: 3 variables take 64 bytes, and a model without
    // variables still gets an allocation.
    gVariableCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(gVariableCacheEntries * 16 + 16));
    for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
      gVariableCache[i].Size = GetVariableRecord(i)->Size;
      // The extra byte keeps the request above zero for a variable of size 0.
      gVariableCache[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(gVariableCache[i].Size + 1));
    }
  }

  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
  }

  void TearDown() override {
    // The buffers go first, because their pointers are lost with the table.
    for (UINT32 i = 0; i < gVariableCacheEntries; i++) FreePoolAndClear(&gVariableCache[i].Buffer);
    FreePoolAndClear(&gVariableCache);
    // The globals outlive the test, so a later TearDown without a Load must find no entries to
    // walk.
    gVariableCacheEntries = 0;
    FreeExpressionStacks();
    FreeFormTables();
    FreeFormUpdateQueue();
    gUnicodeCollation = nullptr;
    if (poolBefore_ != 0) {
      EXPECT_EQ(HostPoolAllocationCount(), poolBefore_) << "pool allocations leaked";
    }
    HostFirmwareStop();
  }

  UINT64 Handle() const { return reinterpret_cast<UINT64>(handle_); }

  // The question control `id` (check records and rules excluded).
  CONTROL_INFO *Question(uint16_t id) {
    // Returns the first match. A miss fails the test but does not stop it, so callers must handle
    // nullptr.
    for (CONTROL_INFO *control : forms_test::ControlsOf(Handle())) {
      uint16_t type = control->Type & CONTROL_TYPE_MASK;
      if (control->QuestionId == id && control->Statement != 0 && type != CONTROL_TYPE_INCONSISTENT_IF &&
          type != CONTROL_TYPE_NO_SUBMIT_IF && type != CONTROL_TYPE_RULE)
        return control;
    }
    ADD_FAILURE() << "no question " << id;
    return nullptr;
  }
  // The check records (inconsistent-if, no-submit-if) of the form set.
  std::vector<CONTROL_INFO *> Checks() {
    std::vector<CONTROL_INFO *> found;
    for (CONTROL_INFO *control : forms_test::ControlsOf(Handle())) {
      uint16_t type = control->Type & CONTROL_TYPE_MASK;
      if (type == CONTROL_TYPE_INCONSISTENT_IF || type == CONTROL_TYPE_NO_SUBMIT_IF) found.push_back(control);
    }
    return found;
  }
  // Storage offset of a question (question header byte 10).
  static uint16_t OffsetOf(const CONTROL_INFO *control) {
    uint16_t offset = 0;
    // The offset follows the opcode header (2 bytes), prompt, help, question id and varstore id (2
    // each). IFR is packed, hence memcpy instead of a direct read.
    memcpy(&offset, reinterpret_cast<const uint8_t *>(control->Statement) + 10, 2);
    return offset;
  }
  // Writes bytes into the storage of question `id`.
  void Store(uint16_t id, const Bytes &bytes) {
    CONTROL_INFO *control = Question(id);
    // Must come before OffsetOf, which reads through the control's statement.
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(SetSetupValue(control->VariableIndex, OffsetOf(control), UINT32(bytes.size()), bytes.data()),
              EFI_SUCCESS);
  }
  UINT8 StateOf(uint16_t id) {
    CONTROL_INFO *control = Question(id);
    // 0xFF stands for a question that was not found, on top of the failure Question has recorded.
    return control != nullptr ? EvaluateControlCondition(control) : 0xFF;
  }

  EFI_HII_HANDLE handle_ = nullptr;
  uint64_t poolBefore_ = 0;
};

// Little-endian UCS-2 bytes of an ASCII text.
inline Bytes Ucs2(const char *text) {
  // No terminating zero is added: "Hi" gives 48 00 69 00 in hex, so a caller that needs one must
  // append it.
  Bytes bytes;
  for (; *text != 0; text++) {
    bytes.push_back(uint8_t(*text));
    bytes.push_back(0);
  }
  return bytes;
}

}  // namespace parsed_forms
