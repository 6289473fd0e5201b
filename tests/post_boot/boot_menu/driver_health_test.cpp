// Driver health over the board's stand-in: the driver and controller lines,
// the controller count variable, and each action reaching its outcome
// (repair, configuration through the driver's own form, reconnect, reboot,
// messages) with the boxes answered by typed keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board_driver_health.h"
#include "driver_health.h"
#include "engine_utility.h"
#include "form_loading.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "ifr_expression.h"
#include "popup_fixture.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "runtime/host_runtime.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi_host/misc/host_misc.h"

namespace {

// Together with the name "HealthConfig" this identifies the variable whose value 1 makes the
// controller that needs configuration report healthy.
constexpr EFI_GUID kConfigVariableGuid =
    EFI_GUID_INIT(0x6D3B1E80, 0x29C4, 0x4F57, 0xA1, 0xE6, 0x3B, 0x7C, 0x52, 0xD0, 0xF4, 0x12);

enum Index : size_t { kHealthy, kRepair, kConfig, kFailed, kRepairThenConfig, kReconnect, kReboot, kNameless };

// The order matters to the tests: row 1 is the first controller that is not healthy and so decides
// the driver's overall status. The last row has no name, to bring up the line built from handles.
const BoardHealthController kControllers[] = {
    {BoardHealthKind::Healthy, u"SATA Controller 0", 0x11, 0},
    {BoardHealthKind::NeedsRepair, u"SATA Controller 1", 0x11, 1},
    {BoardHealthKind::NeedsConfig, u"RAID Controller", 0x12, 0},
    {BoardHealthKind::Failed, u"NVMe Controller", 0x13, 0},
    {BoardHealthKind::NeedsRepairThenConfig, u"SAS Controller", 0x14, 0},
    {BoardHealthKind::NeedsReconnect, u"USB Controller", 0x15, 0},
    {BoardHealthKind::NeedsReboot, u"Flash Controller", 0x16, 0},
    {BoardHealthKind::Healthy, nullptr, 0x17, 0},
};
constexpr size_t kControllerCount = sizeof(kControllers) / sizeof(kControllers[0]);

// Takes over the text: it is copied and its pool memory freed, so the caller must not use the
// pointer again. A null pointer gives "(null)", which the tests expect where there is no line.
std::string Take(CHAR16 *text) {
  if (text == nullptr) return "(null)";
  std::string out = Utf8(std::u16string(text));
  FreePoolAndClear(&text);
  return out;
}

// The console's cells as text, one line a row.
std::string ScreenText() {
  std::string all;
  for (uint32_t y = 0; y < gScreenRows; y++) {
    std::u16string line;
    for (uint32_t x = 0; x < gScreenColumns; x++) {
      HostTextCell cell = HostConsoleCell(x, y);
      // A wide character fills two cells, the second marked as a continuation. Skipping that one
      // keeps words whole for the searches in the tests.
      if (!cell.continuation) line += cell.ch;
    }
    all += Utf8(line) + "\n";
  }
  return all;
}

// The usual order in a test is Install, then building the controller list, then Act, which finds
// the controller's line and runs its action with typed answers. NodeOf and Act only find something
// once the list exists.
class DriverHealthTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    // The handle starts null, so the call creates a new one. The actions refuse to run without
    // this protocol, as the test that uninstalls it shows.
    ASSERT_EQ(gBS->InstallProtocolInterface(&postManagerHandle_, &POST_MANAGER_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                            &gPostManager),
              EFI_SUCCESS);
  }
  void TearDown() override {
    // The nodes and form tables go first, while the environment set up by the base class is still
    // there; the base TearDown comes last.
    FreeDriverHealthNodes();
    if (formsLoaded_) {
      FreeExpressionStacks();
      FreeFormTables();
      FreeFormUpdateQueue();
    }
    PopupTest::TearDown();
  }
  void Install(const BoardHealthOptions &options = BoardHealthOptions()) {
    ASSERT_EQ(BoardDriverHealthInstall(kControllers, kControllerCount, options), EFI_SUCCESS);
  }
  // The node of stand-in controller i in the list of driver 0.
  DRIVER_HEALTH_NODE *NodeOf(size_t controller, UINTN *index = nullptr) {
    // Counts every node passed, children included, because ProcessDriverHealthItem takes the
    // position in the whole list and not the controller's number.
    UINTN i = 0;
    for (DRIVER_HEALTH_NODE *n = gDriverHealthNodes; n != nullptr; n = n->Next, i++) {
      // A node with a child handle stands for a device below the controller; only the controller's
      // own node is wanted.
      if (n->ControllerHandle == BoardDriverHealthControllerHandle(controller) && n->ChildHandle == nullptr) {
        if (index != nullptr) *index = i;
        return n;
      }
    }
    // Marks the test as failed but does not leave it, so the null result has to be handled: Act
    // turns it into EFI_NOT_FOUND.
    ADD_FAILURE() << "no node for controller " << controller;
    return nullptr;
  }
  // Runs the action on a controller's line, answering boxes with `keys`;
  // `seen` gets the screen while the first box is up.
  EFI_STATUS Act(size_t controller, std::vector<HostKey> keys = {}, std::string *seen = nullptr) {
    UINTN index = 0;
    if (NodeOf(controller, &index) == nullptr) return EFI_NOT_FOUND;
    script_.Start(std::move(keys), [seen]() {
      if (seen != nullptr) *seen = ScreenText();
    });
    // Returns only once the boxes have been answered, so the keys must be queued before this call.
    EFI_STATUS status = ProcessDriverHealthItem(&control_, index);
    // Ends the typing, so that keys left over do not answer the box of a later action. An action
    // that resets the machine does not get here.
    script_.Stop();
    return status;
  }
  void LoadForms() {
    ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
    // ASSERT leaves the function when loading fails, so the flag is set only after a full load and
    // TearDown frees the tables only then.
    formsLoaded_ = true;
  }
  CONTROL control_ = {};
  EFI_HANDLE postManagerHandle_ = nullptr;
  bool formsLoaded_ = false;
};

TEST_F(DriverHealthTest, DriverLineNamesTheDriverAndItsOverallStatus) {
  // Row 1 needs repair and row 3 has failed, yet the line says "Repair Required": the first state
  // found counts, not the worst.
  Install();
  // The first controller that is not healthy gives the driver's status.
  EXPECT_EQ(Take(GetDriverHealthDriverText(0)), "Board Storage Health Driver     Repair Required");
  EXPECT_EQ(Take(GetDriverHealthDriverText(1)), "(null)") << "only one driver-health driver";
}

// The name falls back in steps: the driver's component name, then the text of its device path,
// then its handle. This test takes away the first, the next one the first two.
TEST_F(DriverHealthTest, DriverWithoutNameIsShownByItsDevicePath) {
  BoardHealthOptions options;
  options.componentName = false;
  options.driverDevicePath = true;
  Install(options);
  std::string line = Take(GetDriverHealthDriverText(0));
  EXPECT_EQ(line, "VenHw(6d3b1e80-29c4-4f57-a1e6-3b7c52d0f420)\\     Repair Required");
}

TEST_F(DriverHealthTest, DriverWithoutNameOrPathIsShownByItsHandle) {
  BoardHealthOptions options;
  options.componentName = false;
  Install(options);
  char expected[80];
  // The handle is a pointer that differs from run to run, so the expected text is made here. The
  // cast keeps its low 32 bits, the part the line is expected to print.
  snprintf(expected, sizeof(expected), "Driver At Handle %x     Repair Required",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(BoardDriverHealthDriverHandle())));
  EXPECT_EQ(Take(GetDriverHealthDriverText(0)), expected);
}

TEST_F(DriverHealthTest, ControllerListIsCountedAndEachLineShowsItsStatus) {
  Install();
  // Counting also builds the list for driver 0: the NodeOf calls below find their nodes without a
  // separate build.
  ASSERT_EQ(CountDriverHealthControllers(0), EFI_SUCCESS);
  UINT64 stored = 0;
  UINTN size = sizeof(stored);
  UINT32 attributes = 0;
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"DrvHealthCtrlCnt"), &DRIVER_HEALTH_VARIABLE_GUID, &attributes,
                             &size, &stored),
            EFI_SUCCESS);
  EXPECT_EQ(size, 8u);
  // The count is stored as a 64-bit number, hence the size of 8, and takes in every row, healthy
  // ones too: 8 here.
  EXPECT_EQ(stored, kControllerCount);
  EXPECT_EQ(attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);

  struct Line {
    size_t controller;
    std::string text;
  } lines[] = {
      {kHealthy, "SATA Controller 0     Healthy"},
      {kRepair, "SATA Controller 1     Repair Required"},
      {kConfig, "RAID Controller     Configuration Required"},
      {kFailed, "NVMe Controller     Failed"},
      {kReconnect, "USB Controller     Reconnect Required"},
      {kReboot, "Flash Controller     Reboot Required"},
  };
  for (const Line &l : lines) EXPECT_EQ(Take(GetDriverHealthControllerText(NodeOf(l.controller))), l.text);
  // Without a name the line gives both handles in hexadecimal; the controller's own node has no
  // child, so "Child 0".
  char nameless[100];
  snprintf(nameless, sizeof(nameless), "Controller %x Child 0     Healthy",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(BoardDriverHealthControllerHandle(kNameless))));
  EXPECT_EQ(Take(GetDriverHealthControllerText(NodeOf(kNameless))), nameless);
}

TEST_F(DriverHealthTest, NoDriverGivesNoLinesAndACountOfZero) {
  EXPECT_EQ(Take(GetDriverHealthDriverText(0)), "(null)");
  ASSERT_EQ(CountDriverHealthControllers(0), EFI_SUCCESS);
  // Starts at 99, so a 0 can only come from the variable: the count is written even when there is
  // no driver.
  UINT64 stored = 99;
  UINTN size = sizeof(stored);
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"DrvHealthCtrlCnt"), &DRIVER_HEALTH_VARIABLE_GUID, nullptr,
                             &size, &stored),
            EFI_SUCCESS);
  EXPECT_EQ(stored, 0u);
}

TEST_F(DriverHealthTest, RepairMakesTheControllerHealthyAndShowsTheDriversMessage) {
  Install();
  BuildDriverHealthControllerList(0);
  std::string seen;
  // One Enter answers the message box that follows the repair; the screen is captured while that
  // box is up.
  EXPECT_EQ(Act(kRepair, {kEnter}, &seen), EFI_SUCCESS);
  EXPECT_EQ(BoardDriverHealthRepairs(kRepair), 1u);
  EXPECT_NE(seen.find("Driver Health"), std::string::npos) << seen;
  EXPECT_NE(seen.find("The controller was repaired."), std::string::npos) << seen;
  // The node is looked up again after the action, so the test holds no pointer that a rebuilt list
  // would leave dangling. The status now reads as healthy.
  EXPECT_EQ(Take(GetDriverHealthControllerText(NodeOf(kRepair))), "SATA Controller 1     Healthy");
}

TEST_F(DriverHealthTest, FailedControllerShowsAllItsMessagesInOneBox) {
  Install();
  BuildDriverHealthControllerList(0);
  std::string seen;
  // Only one Enter is typed, and the capture is of the first box, so both messages have to be in
  // it together.
  EXPECT_EQ(Act(kFailed, {kEnter}, &seen), EFI_SUCCESS) << seen;
  EXPECT_EQ(BoardDriverHealthRepairs(kFailed), 0u) << "a failed controller is not repaired";
  EXPECT_NE(seen.find("The controller failed its self test."), std::string::npos) << seen;
  EXPECT_NE(seen.find("Replace the drive."), std::string::npos) << "[" << seen << "]";
}

TEST_F(DriverHealthTest, ConfigurationRequiredOpensTheDriversFormAndSettingItHealsTheController) {
  Install();
  LoadForms();
  BuildDriverHealthControllerList(0);
  control_.ControlInfo.PageNumber = 0;
  // Cleared first, so that any other value after the action shows that it opened a page. That
  // page's parent is expected to be 0, the PageNumber set above.
  control_.ControlInfo.DestinationPage = CONTROL_NO_DESTINATION;
  EXPECT_EQ(Act(kConfig, {kEnter}), EFI_SUCCESS);
  // Has to hold before the value is used as a page index below.
  ASSERT_NE(control_.ControlInfo.DestinationPage, CONTROL_NO_DESTINATION) << "the form was not opened";
  PAGE_INFO *page = nullptr;
  ASSERT_EQ(GetPageRecord(control_.ControlInfo.DestinationPage, &page), EFI_SUCCESS);
  // Page records are packed: their fields are read by value.
  const UINT64 handle = page->HiiHandle;
  const UINT16 formId = page->FormId, parent = page->ParentPage;
  const UINT32 flags = page->Flags;
  EXPECT_EQ(handle, reinterpret_cast<UINT64>(BoardDriverHealthFormHandle()));
  EXPECT_EQ(formId, 0x6100);
  EXPECT_EQ(flags & PAGE_FLAG_TOP_LEVEL, 0u);
  EXPECT_EQ(parent, 0);

  // What saving the form writes: the driver then reports the controller healthy.
  UINT8 configured = 1;
  // One byte of 1 stands in for the user saving the form. No action runs after it, so the line
  // below turns healthy only because its status is asked of the driver anew.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"HealthConfig"), &kConfigVariableGuid,
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &configured),
            EFI_SUCCESS);
  EXPECT_EQ(Take(GetDriverHealthControllerText(NodeOf(kConfig))), "RAID Controller     Healthy");
}

TEST_F(DriverHealthTest, RepairThatLeavesConfigurationRequiredOpensTheFormInTheSameAction) {
  Install();
  LoadForms();
  BuildDriverHealthControllerList(0);
  control_.ControlInfo.PageNumber = 0;
  control_.ControlInfo.DestinationPage = CONTROL_NO_DESTINATION;
  // One call and one Enter cover both steps: the repair runs once, the status is read again, and
  // the configuration still needed opens the form.
  EXPECT_EQ(Act(kRepairThenConfig, {kEnter}), EFI_SUCCESS);
  EXPECT_EQ(BoardDriverHealthRepairs(kRepairThenConfig), 1u);
  ASSERT_NE(control_.ControlInfo.DestinationPage, CONTROL_NO_DESTINATION);
  PAGE_INFO *page = nullptr;
  ASSERT_EQ(GetPageRecord(control_.ControlInfo.DestinationPage, &page), EFI_SUCCESS);
  const UINT64 handle = page->HiiHandle;
  EXPECT_EQ(handle, reinterpret_cast<UINT64>(BoardDriverHealthFormHandle()));
}

TEST_F(DriverHealthTest, ReconnectOnlyAfterOk) {
  Install();
  BuildDriverHealthControllerList(0);
  std::string seen;
  // Right moves to "Cancel".
  EXPECT_EQ(Act(kReconnect, {kRight, kEnter}, &seen), EFI_ABORTED) << seen;
  EXPECT_NE(seen.find("Proceed with Reconnecting the Controller"), std::string::npos) << seen;
  EXPECT_EQ(BoardDriverHealthReconnects(kReconnect), 0u);
  // "Ok" is selected when the box opens, so Enter alone accepts. The count of 0 before and 1 after
  // shows that the cancelled try did not reconnect.
  EXPECT_EQ(Act(kReconnect, {kEnter}), EFI_SUCCESS);
  EXPECT_EQ(BoardDriverHealthReconnects(kReconnect), 1u);
  EXPECT_EQ(Take(GetDriverHealthControllerText(NodeOf(kReconnect))), "USB Controller     Healthy");
}

TEST_F(DriverHealthTest, RebootCancelledChangesNothing) {
  Install();
  BuildDriverHealthControllerList(0);
  HostClearLastReset();
  std::string seen;
  // HostRunUntilReset returns true only if the code inside asked for a reset; after "Cancel" the
  // action returns EFI_ABORTED and the function runs to its end.
  bool reset = HostRunUntilReset([&]() { EXPECT_EQ(Act(kReboot, {kRight, kEnter}, &seen), EFI_ABORTED); });
  EXPECT_FALSE(reset);
  EXPECT_NE(seen.find("Proceed with Sytem Reboot"), std::string::npos) << seen;
  // Checked because accepting the reboot also repairs other controllers; cancelling must come
  // before any of that.
  EXPECT_EQ(BoardDriverHealthRepairs(kRepair), 0u);
  EXPECT_NE(gDriverHealthNodes, nullptr) << "the list is kept";
}

TEST_F(DriverHealthTest, RebootRepairsWhatNeedsRepairThenResetsCold) {
  Install();
  BuildDriverHealthControllerList(0);
  HostClearLastReset();
  bool reset = HostRunUntilReset([&]() { Act(kReboot, {kEnter}); });
  // The reset leaves Act before its own Stop, so the typing has to be ended here.
  script_.Stop();
  ASSERT_TRUE(reset);
  EXPECT_EQ(HostLastReset().type, EfiResetCold);
  EXPECT_EQ(BoardDriverHealthRepairs(kRepair), 1u);
  // The reboot action was run on the flash controller, yet both controllers that need repair are
  // repaired first. The healthy one is left alone, and the list is already freed when the reset
  // comes.
  EXPECT_EQ(BoardDriverHealthRepairs(kRepairThenConfig), 1u);
  EXPECT_EQ(BoardDriverHealthRepairs(kHealthy), 0u);
  EXPECT_EQ(gDriverHealthNodes, nullptr);
}

TEST_F(DriverHealthTest, NothingHappensWithoutThePostManager) {
  Install();
  BuildDriverHealthControllerList(0);
  ASSERT_EQ(gBS->UninstallProtocolInterface(postManagerHandle_, &POST_MANAGER_PROTOCOL_GUID, &gPostManager),
            EFI_SUCCESS);
  EXPECT_TRUE(EFI_ERROR(Act(kRepair)));
  EXPECT_EQ(BoardDriverHealthRepairs(kRepair), 0u);
  // 999 is past the list, yet the answer is not EFI_NOT_FOUND: the post manager is looked for
  // before the index is checked.
  EXPECT_EQ(ProcessDriverHealthItem(&control_, 999), EFI_NOT_READY);
}

TEST_F(DriverHealthTest, ItemPastTheListIsRefused) {
  Install();
  BuildDriverHealthControllerList(0);
  // With eight nodes the valid positions are 0 to 7, so 8 is the first one refused.
  EXPECT_EQ(ProcessDriverHealthItem(&control_, kControllerCount), EFI_NOT_FOUND);
}

// The path belongs to the handle it is installed on, so callers must not free it. On failure the
// test is marked and null is returned.
EFI_DEVICE_PATH_PROTOCOL *PathOf(EFI_HANDLE handle) {
  VOID *path = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path), EFI_SUCCESS);
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
}

TEST_F(DriverHealthTest, BootDeviceRepairSucceedsOnlyWhenTheControllerEndsHealthy) {
  Install();
  EFI_HANDLE browserHandle = nullptr;
  // Only the presence of the form browser counts here, so one byte serves as its interface. It is
  // static because the installed pointer outlives this function.
  static UINT8 browser;
  ASSERT_EQ(gBS->InstallProtocolInterface(&browserHandle, &EFI_FORM_BROWSER2_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                          &browser),
            EFI_SUCCESS);
  EXPECT_TRUE(IsHandleManagedByDriverHealth(BoardDriverHealthControllerHandle(kRepair)));
  EXPECT_FALSE(IsHandleManagedByDriverHealth(postManagerHandle_));

  // No list is built first: the device path alone has to lead to the controller. Success is judged
  // by the status after the repair, so a device that was healthy from the start also succeeds.
  EXPECT_EQ(RepairBootDeviceHealth(PathOf(BoardDriverHealthControllerHandle(kRepair))), EFI_SUCCESS);
  EXPECT_EQ(BoardDriverHealthRepairs(kRepair), 1u);
  EXPECT_EQ(RepairBootDeviceHealth(PathOf(BoardDriverHealthControllerHandle(kHealthy))), EFI_SUCCESS);
  EXPECT_EQ(BoardDriverHealthRepairs(kHealthy), 0u) << "a healthy device is not repaired";
  EXPECT_EQ(RepairBootDeviceHealth(PathOf(BoardDriverHealthControllerHandle(kFailed))), EFI_UNSUPPORTED);
  EXPECT_EQ(RepairBootDeviceHealth(PathOf(BoardDriverHealthControllerHandle(kRepairThenConfig))), EFI_UNSUPPORTED)
      << "still needs configuration";
}

TEST_F(DriverHealthTest, BootDeviceRepairNeedsTheFormBrowser) {
  Install();
  // The same call succeeds in the test above; the one difference is that no form browser is
  // installed. The repair count of 0 shows that the refusal comes before the driver is asked to
  // repair.
  EXPECT_EQ(RepairBootDeviceHealth(PathOf(BoardDriverHealthControllerHandle(kRepair))), EFI_UNSUPPORTED);
  EXPECT_EQ(BoardDriverHealthRepairs(kRepair), 0u);
}

}  // namespace
