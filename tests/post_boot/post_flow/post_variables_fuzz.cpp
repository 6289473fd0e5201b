// Feeds the small variables the post flow reads what another driver or the
// operating system may have left in them: the input is a list of
// (variable, length, bytes) records for "IDESecDev", "SIBoardItemControl",
// "BootFlow", "TPMBootFlow", "BootNext", "OsIndications", "BootNowCount" and
// "PlatformLang". They are stored on the simulated board with one disk of
// the disk-security driver and one boot option; the setup driver starts
// (the OS-indications check), the consoles come (the sign-on with its
// languages) and the post flow runs to its end. Setup, when entered, builds
// the boot menu (the entry count) and refreshes the disk record. Nothing may
// read past a value, fault or hang, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board_sim.h"
#include "boot_hotkeys.h"
#include "boot_menu.h"
#include "boot_options.h"
#include "driver_runtime.h"
#include "hdd_security.h"
#include "hdd_security_sim.h"
#include "post_flow.h"
#include "post_manager.h"
#include "setup_engine.h"
#include "setup_driver.h"
#include "gui_setup_calls.h"
#include "setup_string_package.h"
#include "startup.h"
#include "uefi/protocols/device_path.h"
#include "uefi_host/boot/host_boot_images.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/runtime/host_runtime.h"

namespace {

struct Target {
  const char16_t *name;
  const EFI_GUID *guid;
  UINT32 attributes;
};
constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
const Target kTargets[] = {
    {u"IDESecDev", &HDD_SECURITY_CONFIG_GUID, kBs},
    {u"SIBoardItemControl", &SI_BOARD_ITEM_CONTROL_GUID, kNvBsRt},
    {u"BootFlow", &BOOT_FLOW_VARIABLE_GUID, kBs},
    {u"TPMBootFlow", &TPM_BOOT_FLOW_VARIABLE_GUID, kNvBsRt},
    {u"BootNext", &EFI_GLOBAL_VARIABLE_GUID, kNvBsRt},
    {u"OsIndications", &EFI_GLOBAL_VARIABLE_GUID, kNvBsRt},
    {u"BootNowCount", &BOOT_NOW_COUNT_VARIABLE_GUID, kBs},
    {u"PlatformLang", &EFI_GLOBAL_VARIABLE_GUID, kNvBsRt},
};

const EFI_GUID kOptionImageGuid =
    EFI_GUID_INIT(0x3E6A0001, 0x51C2, 0x4B07, 0x8D, 0x1F, 0x62, 0xA4, 0x0B, 0x9E, 0x73, 0x26);

// The one boot option's loader: the operating system runs and shuts down.
void OperatingSystem(EFI_HANDLE) { gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr); }

// Setup: the boot menu's list and the disk record, then a reset.
EFI_STATUS SetupSession() {
  (void)BuildBootMenuList();
  (void)UpdateIdeSecDevVariable(0);
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}

// Boot0001: a firmware-file path to the loader above; BootOrder (1).
void AddBootOption() {
  std::vector<uint8_t> option = {1, 0, 0, 0, 24, 0, 'O', 0, 'S', 0, 0, 0, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP,
                                 20, 0};
  const uint8_t *guid = reinterpret_cast<const uint8_t *>(&kOptionImageGuid);
  option.insert(option.end(), guid, guid + sizeof(EFI_GUID));
  option.insert(option.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  gRT->SetVariable(const_cast<CHAR16 *>(u"Boot0001"), const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID), kNvBsRt,
                   option.size(), option.data());
  UINT16 order = 1;
  gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID), kNvBsRt,
                   sizeof(order), &order);
  HostBootImageSpec spec;
  spec.fileGuid = &kOptionImageGuid;
  spec.whileRunning = OperatingSystem;
  HostAddBootImage(spec);
}

void ResetPostContext() {
  gSetupRequested = 0;
  gPendingBootFlow = 0;
  gStayInSetup = 0;
  gPostTextEnabled = 1;
  gPostFlowDepth = 0;
  gHotkeyBootOption = ~0ULL;
  gPasswordAccessLevel = 0;
  gBootFlowStartPage = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  if (HostFirmwareStart() == nullptr) return 0;
  ResetPostContext();
  std::string why;
  if (HostHiiInstall() != EFI_SUCCESS || !BoardSimStart(BoardSimOptions(), &why)) {
    HostFirmwareStop();
    return 0;
  }
  AddBootOption();
  HddSimDiskOptions disk;
  HddSimAddDisk(disk);
  for (size_t at = 0; at + 2 <= size;) {
    const Target &target = kTargets[data[at] % (sizeof(kTargets) / sizeof(kTargets[0]))];
    size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    std::vector<uint8_t> value(data + at, data + at + length);
    at += length;
    gRT->SetVariable(const_cast<CHAR16 *>(target.name), const_cast<EFI_GUID *>(target.guid), target.attributes,
                     value.size(), value.data());
  }
  // Setup is the session above, in place of the driver's graphical setup.
  static const GUI_SETUP_OPERATIONS kSetup = {
      .RunGraphicalSetup = SetupSession,
      .BeginSetupEntry = [] {},
      .RunConfirmRequest = [](UINT16) {},
      .RebindAdvancedPageItems = [](const VOID *) {},
  };
  EFI_HANDLE image = nullptr;
  if (!EFI_ERROR(BoardSimLoadSetupDriver(SetupDriverEntry, gSetupStringPackageList, gSetupStringPackageListSize,
                                         &image)) &&
      !EFI_ERROR(gBS->StartImage(image, nullptr, nullptr)) && (SetGuiSetupOperations(&kSetup), true) &&
      !EFI_ERROR(BoardSimConnectConsoles())) {
    UINT16 timeout = 0;
    (void)WriteSetupVariable(2, &timeout, sizeof(timeout));
    POST_MANAGER_PROTOCOL *manager = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&POST_MANAGER_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&manager)))) {
      auto run = reinterpret_cast<POST_MGR_RUN_POST_FLOW>(manager->Member[POST_MANAGER_RUN_POST_FLOW]);
      HostRunUntilReset([&] { (void)run(); });
    }
  }
  SetGuiSetupOperations(nullptr);
  FreeBootMenuList();
  FreeLoadOptions();
  ClearBootOptionHotkeys();
  ReleaseSetupEngine();
  ReleaseHddSecDevices();
  HddSimReset();
  HostFirmwareStop();
  return 0;
}
