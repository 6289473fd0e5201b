// The board's post and boot drivers (see board_boot_services.h).
#include "board_boot_services.h"

#include <cstring>

#include "board_hardware.h"
#include "board_platform_protocols.h"
#include "driver_runtime.h"
#include "host_firmware.h"

namespace {

// The board companion record's protocol, which the boot-password check reads.
constexpr EFI_GUID kCompanionGuid =
    EFI_GUID_INIT(0x0302CB4F, 0xAF05, 0x4A16, 0x99, 0xA9, 0x31, 0xAD, 0xCF, 0x87, 0x08, 0x90);

// Everything behind the simulated boot services. Several of the functions get no This pointer, so
// the callbacks reach their settings and counters through gBoot.
struct State {
  BoardBootServicesConfig config;
  BoardBootServiceCalls calls;
  BOARD_RESET_REQUEST reset{};
  POST_HOTKEY_NOTIFY_PROTOCOL hotkey{};
  BOARD_BOOT_EVENT_PROTOCOL bootEvent{};
  OS_BOOT_SELECT_PROTOCOL osSelect{};
  LEGACY_REGION_COPY_PROTOCOL region{};
  std::vector<uint8_t> legacyRegion = std::vector<uint8_t>(0x20000, 0);
  // Bytes of legacyRegion handed out so far, alignment padding included.
  size_t regionUsed = 0;
  std::array<uint8_t, 80> companion{};
};
State *gBoot;

void Teardown() {
  delete gBoot;
  gBoot = nullptr;
}

EFI_STATUS EFIAPI NotifyHotkey(POST_HOTKEY_NOTIFY_PROTOCOL *, UINTN) {
  gBoot->calls.hotkeyNotify++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI BeforeBoot() {
  gBoot->calls.beforeBoot++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI AfterBoot() {
  gBoot->calls.afterBoot++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetupEntered() {
  gBoot->calls.setupEntered++;
  return EFI_SUCCESS;
}
BOOLEAN EFIAPI BootManagerWanted() { return gBoot->config.osBootManagerWanted ? TRUE : FALSE; }
EFI_STATUS EFIAPI GetBootSelection(OS_BOOT_SELECT_RECORD *record) {
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  gBoot->calls.bootSelection++;
  record->Enabled = gBoot->config.osSelectEnabled;
  // A longer folder is cut to the field's size. A shorter one leaves the rest of the field as the
  // caller had it, and no terminator is added.
  size_t chars = std::min<size_t>(gBoot->config.osFolder.size(), OS_BOOT_FOLDER_CHARS);
  memcpy(record->Folder, gBoot->config.osFolder.data(), chars * sizeof(CHAR16));
  return EFI_SUCCESS;
}

// Hands out the region from front to back and takes no space back. A refused copy changes neither
// the region nor the log.
EFI_STATUS EFIAPI CopyToLegacyRegion(const VOID *source, UINT64 alignment, UINT64 length, VOID **copy) {
  if (source == nullptr || copy == nullptr || alignment == 0) return EFI_INVALID_PARAMETER;
  // Rounds up to the next multiple, counted from the region's start and not from its address: 5
  // used bytes with alignment 16 give 16.
  size_t at = (gBoot->regionUsed + alignment - 1) / alignment * alignment;
  if (at + length > gBoot->legacyRegion.size()) return EFI_OUT_OF_RESOURCES;
  memcpy(gBoot->legacyRegion.data() + at, source, length);
  gBoot->regionUsed = at + length;
  const uint8_t *bytes = static_cast<const uint8_t *>(source);
  // The log keeps its own copy, so later writes to the region do not alter it.
  gBoot->calls.legacyCopies.push_back({at, std::vector<uint8_t>(bytes, bytes + length)});
  *copy = gBoot->legacyRegion.data() + at;
  return EFI_SUCCESS;
}

bool Install(const EFI_GUID &guid, VOID *interface) { return BoardInstallOnNewHandle(guid, interface); }

}  // namespace

bool BoardBootServicesStart(const BoardBootServicesConfig &config) {
  if (!HostFirmwareRunning()) return false;
  // A repeated start finds gBoot set and replaces the state without registering Teardown twice.
  if (gBoot == nullptr) HostAtStop(Teardown);
  delete gBoot;
  gBoot = new State;
  gBoot->config = config;
  gBoot->reset = {config.resetPending, config.resetType};
  gBoot->hotkey.NotifyHotkeyAction = NotifyHotkey;
  gBoot->bootEvent = {BeforeBoot, AfterBoot};
  gBoot->osSelect.SetupEntered = SetupEntered;
  gBoot->osSelect.BootManagerWanted = BootManagerWanted;
  gBoot->osSelect.GetBootSelection = GetBootSelection;
  gBoot->region.CopyToLegacyRegion = CopyToLegacyRegion;
  gBoot->companion = config.companionRecord;
  bool ok = true;
  // The interfaces are filled in above before they are published. After one failed install, ok
  // keeps the later ones from being tried.
  if (config.resetRequest) ok = ok && Install(BOARD_RESET_REQUEST_GUID, &gBoot->reset);
  if (config.hotkeyNotify) ok = ok && Install(POST_HOTKEY_NOTIFY_PROTOCOL_GUID, &gBoot->hotkey);
  if (config.bootEvent) ok = ok && Install(BOARD_BOOT_EVENT_PROTOCOL_GUID, &gBoot->bootEvent);
  if (config.osBootSelect) ok = ok && Install(OS_BOOT_SELECT_PROTOCOL_GUID, &gBoot->osSelect);
  if (config.legacyRegion) ok = ok && Install(LEGACY_REGION_COPY_PROTOCOL_GUID, &gBoot->region);
  if (config.companion) ok = ok && Install(kCompanionGuid, gBoot->companion.data());
  return ok;
}

// This and the two functions below may be called only after a start; a new start or the firmware's
// stop ends the life of what they return.
const BoardBootServiceCalls &BoardBootServiceLog() { return gBoot->calls; }
std::vector<uint8_t> &BoardLegacyRegion() { return gBoot->legacyRegion; }
uint8_t *BoardResetRequestRecord() { return reinterpret_cast<uint8_t *>(&gBoot->reset); }
