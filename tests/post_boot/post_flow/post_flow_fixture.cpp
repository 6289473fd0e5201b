// See post_flow_fixture.h.
#include "post_flow_fixture.h"

#include <cstring>
#include <map>

#include "board_input.h"
#include "boot_hotkeys.h"
#include "boot_option.h"
#include "boot_options.h"
#include "driver_runtime.h"
#include "post_manager.h"
#include "post_flow_seams.h"
#include "uefi_host/boot/host_boot_images.h"
#include "setup_driver.h"
#include "setup_engine.h"
#include "setup_run_seams.h"
#include "setup_string_package.h"
#include "startup.h"
#include "uefi/protocols/device_path.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/runtime/host_runtime.h"

namespace post_flow_test {
namespace {

// Runs the post flow on a simulated board and notes what it launches. Boot brings up the firmware,
// the board and the driver; a test then stores its variables and calls Run. The firmware calls
// back through plain functions, which find the running test through gTest: a boot image leads to
// LaunchOf, a setup session to SetupSession. Both normally end in ResetSystem, a shutdown for a
// booted system and a cold reset for setup, and Run tells the two apart by the reset type.
PostFlowTest *gTest;

// Each option without a path of its own gets a firmware-file node whose
// host boot image hands the option to the test when it runs.
std::map<UINT16, EFI_GUID> gOptionImageGuids;

// The callback is given no option number, so it takes the BootCurrent noted for the latest image
// run; 0xFFFF stands for a run without one.
VOID RunOptionImage(EFI_HANDLE) {
  const std::vector<HostBootImageRun> &runs = HostBootImageRuns();
  UINT16 number = runs.empty() ? 0xFFFF : runs.back().bootCurrent.value_or(0xFFFF);
  PostFlowTest::LaunchOf(number);
}

struct TimedKey {
  HostKey key;
};

VOID EFIAPI TypeKey(EFI_EVENT, VOID *context) { HostConsoleQueueKey(static_cast<TimedKey *>(context)->key); }

}  // namespace

// Resets the program's globals and starts no firmware, which leaves the test time to fill
// beforeDriver_ and then call Boot.
void PostFlowTest::SetUp() {
  gTest = this;
  gSetupRequested = 0;
  gPendingBootFlow = 0;
  gStayInSetup = 0;
  gPostTextEnabled = 1;
  gPostFlowDepth = 0;
  gHotkeyBootOption = ~0ULL;
  gPasswordAccessLevel = 0;
  gBootFlowStartPage = 0;
  gOptionImageGuids.clear();
  gGraphicalSetupSession = SetupSession;
}

void PostFlowTest::TearDown() {
  gGraphicalSetupSession = nullptr;
  // A test may end without having started the firmware. If it runs, the program's own data is
  // released before the firmware is stopped.
  if (HostFirmwareRunning()) {
    FreeLoadOptions();
    ClearBootOptionHotkeys();
    ReleaseSetupEngine();
    HostFirmwareStop();
  }
  gBootOptions = nullptr;
  gBootOptionCount = 0;
  gTest = nullptr;
}

void PostFlowTest::Boot(const BoardSimOptions &board) {
  ASSERT_NE(HostFirmwareStart(), nullptr);
  ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
  std::string why;
  ASSERT_TRUE(BoardSimStart(board, &why)) << why;
  // At this point variables can already be stored but the driver has not run, so its entry point
  // finds whatever these steps leave.
  for (auto &step : beforeDriver_) step();
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(BoardSimLoadSetupDriver(SetupDriverEntry, gSetupStringPackageList, gSetupStringPackageListSize, &image),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(BoardSimConnectConsoles(), EFI_SUCCESS);
  ASSERT_EQ(BoardInputInstall(), EFI_SUCCESS);
}

void PostFlowTest::AddBootOption(UINT16 number, bool active, const std::u16string &name, const Bytes &path,
                                 UINT32 category) {
  Bytes filePath = path;
  if (filePath.empty()) {
    // A reference into a std::map stays valid when more options are added, so the address handed
    // to the image spec below does not go stale.
    EFI_GUID &guid = gOptionImageGuids[number];
    // The option number fills the low 16 bits, so each option gets its own GUID; option 3 starts
    // with 0x3E6A0003.
    guid = EFI_GUID_INIT(0x3E6A0000u | number, 0x51C2, 0x4B07, 0x8D, 0x1F, 0x62, 0xA4, 0x0B, 0x9E, 0x73, 0x25);
    // The node is 20 bytes long: 4 of header and 16 of GUID.
    filePath = {MEDIA_DEVICE_PATH, 6, 20, 0};
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&guid);
    filePath.insert(filePath.end(), bytes, bytes + sizeof(guid));
    filePath.insert(filePath.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    HostBootImageSpec spec;
    spec.fileGuid = &guid;
    spec.whileRunning = RunOptionImage;
    ASSERT_GE(HostAddBootImage(spec), 0);
  }
  // A load option starts with 4 bytes of attributes and 2 bytes of path length; the name with its
  // terminator and then the path follow.
  Bytes option(6);
  UINT32 attributes = (active ? LOAD_OPTION_ACTIVE : 0) | category;
  memcpy(option.data(), &attributes, 4);
  UINT16 length = static_cast<UINT16>(filePath.size());
  memcpy(option.data() + 4, &length, 2);
  for (char16_t c : name) {
    option.push_back(static_cast<uint8_t>(c));
    option.push_back(static_cast<uint8_t>(c >> 8));
  }
  option.push_back(0);
  option.push_back(0);
  option.insert(option.end(), filePath.begin(), filePath.end());
  char16_t variable[9];
  static const char16_t kHex[] = u"0123456789ABCDEF";
  const char16_t prefix[] = u"Boot";
  for (int i = 0; i < 4; i++) variable[i] = prefix[i];
  // Takes the highest digit first, with shifts of 12, 8, 4 and 0, so 0x001A becomes Boot001A.
  for (int i = 0; i < 4; i++) variable[4 + i] = kHex[(number >> (12 - 4 * i)) & 0xF];
  variable[8] = 0;
  ASSERT_EQ(Store(variable, kGlobalGuid, option), EFI_SUCCESS);
}

void PostFlowTest::SetOrder(const std::vector<UINT16> &order) {
  Bytes bytes(order.size() * 2);
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!order.empty()) memcpy(bytes.data(), order.data(), bytes.size());
  EFI_STATUS status = Store(u"BootOrder", kGlobalGuid, bytes);
  // An empty order deletes the variable, which may not be there.
  ASSERT_TRUE(status == EFI_SUCCESS || (order.empty() && status == EFI_NOT_FOUND)) << status;
}

void PostFlowTest::SetBootNext(UINT16 number) {
  ASSERT_EQ(Store(u"BootNext", kGlobalGuid, {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)}),
            EFI_SUCCESS);
}

void PostFlowTest::SetTimeout(UINT16 seconds) {
  ASSERT_EQ(WriteSetupVariable(2, &seconds, sizeof(seconds)), EFI_SUCCESS);
}

void PostFlowTest::SetFlow(UINT32 flow) {
  Bytes bytes(4);
  memcpy(bytes.data(), &flow, 4);
  ASSERT_EQ(Store(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, bytes, EFI_VARIABLE_BOOTSERVICE_ACCESS), EFI_SUCCESS);
}

Bytes PostFlowTest::Stored(const std::u16string &name, const EFI_GUID &guid) {
  Bytes data(4096);
  UINTN size = data.size();
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(name.c_str()), const_cast<EFI_GUID *>(&guid), nullptr,
                                       &size, data.data());
  // A variable that is missing, or larger than 4096 bytes, comes back as an empty vector.
  data.resize(EFI_ERROR(status) ? 0 : size);
  return data;
}

EFI_STATUS PostFlowTest::Store(const std::u16string &name, const EFI_GUID &guid, const Bytes &value,
                               UINT32 attributes) {
  return gRT->SetVariable(const_cast<CHAR16 *>(name.c_str()), const_cast<EFI_GUID *>(&guid), attributes,
                          value.size(), const_cast<uint8_t *>(value.data()));
}

void PostFlowTest::KeyAfter(uint64_t after, uint16_t scanCode, char16_t unicodeChar) {
  // The timer fires after this function has returned, so the key it points to must be static. The
  // eight slots are used in turn, so no more than eight keys may be waiting at once.
  static TimedKey keys[8];
  TimedKey *key = &keys[keyTimers_.size() % 8];
  key->key = HostKey{scanCode, unicodeChar, 0, 0};
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TypeKey, key, &timer), EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(timer, TimerRelative, after), EFI_SUCCESS);
  keyTimers_.push_back(timer);
}

RunEnd PostFlowTest::Run(EFI_STATUS *returned) {
  POST_MANAGER_PROTOCOL *manager = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(&POST_MANAGER_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&manager)),
            EFI_SUCCESS);
  if (manager == nullptr) return RunEnd::kReturned;
  POST_MGR_RUN_POST_FLOW run = reinterpret_cast<POST_MGR_RUN_POST_FLOW>(manager->Member[POST_MANAGER_RUN_POST_FLOW]);
  EFI_STATUS status = EFI_SUCCESS;
  // Clears the record of an earlier run, so that the reset type read below belongs to this one.
  HostClearLastReset();
  bool reset = HostRunUntilReset([&] { status = run(); });
  // If the run ended in a reset, run() did not return and this is still the initial EFI_SUCCESS;
  // the value means something only with kReturned.
  if (returned != nullptr) *returned = status;
  if (!reset) return RunEnd::kReturned;
  return HostLastReset().type == EfiResetShutdown ? RunEnd::kBooted : RunEnd::kReset;
}

// The launch is recorded before whileLaunched_ runs, so that function already finds it in the
// list. An option in failing_ returns without a reset, which hands control back to the firmware.
EFI_STATUS PostFlowTest::LaunchOf(UINT16 number) {
  gTest->launches_.push_back(number);
  if (gTest->whileLaunched_) gTest->whileLaunched_(number);
  for (UINT16 failing : gTest->failing_) {
    if (failing == number) return EFI_LOAD_ERROR;
  }
  // The operating system runs and shuts the machine down.
  gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}

EFI_STATUS PostFlowTest::SetupSession() {
  gTest->setupStates_.push_back(gPostState);
  gTest->setupStartPages_.push_back(gBootFlowStartPage);
  if (gTest->inSetup_) gTest->inSetup_();
  // Counts down the sessions that may return: with 1, the first goes back to the post flow and the
  // second resets the machine.
  if (gTest->setupReturns_ > 0) {
    gTest->setupReturns_--;
    return EFI_SUCCESS;
  }
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}

}  // namespace post_flow_test
