// The host's Legacy BIOS protocol: GetBbsInfo hands out tables kept here,
// LegacyBoot records its call. The description strings sit in a small
// mapping at a fixed address below 1 MiB, so that the real-mode address
// segment x 16 + offset the driver computes is a valid pointer on the host.
#include <sys/mman.h>

#include <cstring>

#include "boot/host_legacy_bios.h"
#include "driver_runtime.h"

namespace {

// The base is a multiple of 16, so it shifts down to segment 0x9000 exactly, and the 64 KiB size
// lets every position in the window fit a 16-bit offset.
constexpr uintptr_t kRealModeBase = 0x90000;  // segment 0x9000
constexpr size_t kRealModeSize = 0x10000;

// One instance backs the protocol functions and the test accessors alike. Installing again
// replaces the tables but keeps the log, the boot result and the mapping; only Teardown resets
// those.
struct LegacyState {
  EFI_LEGACY_BIOS_PROTOCOL protocol{};
  EFI_HANDLE handle = nullptr;
  std::vector<BBS_TABLE> bbs;
  std::vector<HDD_INFO> hdd;
  std::vector<HostLegacyBootRecord> log;
  EFI_STATUS bootResult = EFI_SUCCESS;
  void *realMode = nullptr;
  bool teardownRegistered = false;
};
LegacyState gLegacy;

// Size of a path with its end node: a 12-byte node followed by the 4-byte end node gives 16. A
// node length below 4 ends the walk before that node, since it could not advance properly, and a
// path with no end within 4096 bytes gives 0.
size_t PathSize(const EFI_DEVICE_PATH_PROTOCOL *path) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(path);
  for (size_t at = 0; at < 4096;) {
    size_t length = bytes[at + 2] | (bytes[at + 3] << 8);
    if (length < 4) return at;
    at += length;
    if (bytes[at - length] == 0x7F && bytes[at - length + 1] == 0xFF) return at;
  }
  return 0;
}

// The pointers lead into the live vectors, not to copies, so the driver's edits show up in
// HostBbsTable and in the priorities LegacyBoot records. They hold only until the next install or
// Teardown.
EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *, UINT16 *hddCount, HDD_INFO **hddInfo, UINT16 *bbsCount,
                             BBS_TABLE **bbsTable) {
  if (hddCount == nullptr || hddInfo == nullptr || bbsCount == nullptr || bbsTable == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *hddCount = static_cast<UINT16>(gLegacy.hdd.size());
  *hddInfo = gLegacy.hdd.empty() ? nullptr : gLegacy.hdd.data();
  *bbsCount = static_cast<UINT16>(gLegacy.bbs.size());
  *bbsTable = gLegacy.bbs.empty() ? nullptr : gLegacy.bbs.data();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL *, BBS_BBS_DEVICE_PATH *option, UINT32 size, VOID *) {
  HostLegacyBootRecord record;
  record.nullPath = option == nullptr;
  if (option != nullptr) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(option);
    record.path.assign(bytes, bytes + PathSize(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(option)));
  }
  // Priorities are copied at each call because the driver can edit the table again afterwards.
  for (const BBS_TABLE &entry : gLegacy.bbs) {
    UINT16 priority = entry.BootPriority;  // a packed field: copied, not bound
    record.priorities.push_back(priority);
  }
  record.loadOptionsSize = size;
  gLegacy.log.push_back(record);
  return gLegacy.bootResult;
}

EFI_STATUS EFIAPI ShadowAllLegacyOproms(EFI_LEGACY_BIOS_PROTOCOL *) { return EFI_SUCCESS; }

// The unmapping must come first, as the reset drops the only pointer to the window. The reset also
// clears teardownRegistered, so the next install registers this hook again.
void Teardown() {
  if (gLegacy.realMode != nullptr) munmap(gLegacy.realMode, kRealModeSize);
  gLegacy = LegacyState{};
}

// Maps the real-mode window once per run; null when the address is taken.
char *RealModeWindow() {
  if (gLegacy.realMode == nullptr) {
    void *at = mmap(reinterpret_cast<void *>(kRealModeBase), kRealModeSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // MAP_FIXED_NOREPLACE refuses an occupied range, but kernels that don't know the flag treat
    // the address as a hint and may map elsewhere, hence the comparison.
    if (at == MAP_FAILED || at != reinterpret_cast<void *>(kRealModeBase)) {
      if (at != MAP_FAILED) munmap(at, kRealModeSize);
      return nullptr;
    }
    gLegacy.realMode = at;
  }
  return static_cast<char *>(gLegacy.realMode);
}

}  // namespace

EFI_HANDLE HostLegacyBiosInstall(const std::vector<HostBbsDevice> &devices, const std::vector<HDD_INFO> &hddInfo) {
  if (!HostFirmwareRunning() || gBS == nullptr) return nullptr;
  if (!gLegacy.teardownRegistered) {
    HostAtStop(Teardown);
    gLegacy.teardownRegistered = true;
  }
  // Takes the previous protocol down before its tables are replaced, so at most one handle is
  // tracked.
  HostLegacyBiosUninstall();
  gLegacy.bbs.assign(devices.size(), BBS_TABLE{});
  gLegacy.hdd = hddInfo;
  char *window = RealModeWindow();
  size_t used = 0;
  for (size_t i = 0; i < devices.size(); i++) {
    const HostBbsDevice &d = devices[i];
    BBS_TABLE &entry = gLegacy.bbs[i];
    entry.BootPriority = d.bootPriority;
    entry.Bus = d.bus;
    entry.Device = d.device;
    entry.Function = d.function;
    entry.DeviceType = d.deviceType;
    entry.AssignedDriveNumber = d.assignedDriveNumber;
    // A 64-bit handle is split low word first: 0x00007F1234567890 gives IBV1 0x34567890 and IBV2
    // 0x00007F12.
    uint64_t handle = reinterpret_cast<uintptr_t>(d.handle);
    entry.IBV1 = static_cast<UINT32>(handle);
    entry.IBV2 = static_cast<UINT32>(handle >> 32);
    // Strings are packed with their terminators: after "USB" takes 4 bytes, the next starts at
    // 9000:0004, address 0x90004. One that doesn't fit is skipped, and a later, shorter one may
    // still go in.
    if (window != nullptr && !d.description.empty() && used + d.description.size() + 1 <= kRealModeSize) {
      memcpy(window + used, d.description.c_str(), d.description.size() + 1);
      entry.DescStringSegment = static_cast<UINT16>(kRealModeBase >> 4);
      entry.DescStringOffset = static_cast<UINT16>(used);
      used += d.description.size() + 1;
    }
  }
  gLegacy.protocol.GetBbsInfo = GetBbsInfo;
  gLegacy.protocol.LegacyBoot = LegacyBoot;
  gLegacy.protocol.ShadowAllLegacyOproms = ShadowAllLegacyOproms;
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&EFI_LEGACY_BIOS_PROTOCOL_GUID),
                                              EFI_NATIVE_INTERFACE, &gLegacy.protocol))) {
    return nullptr;
  }
  gLegacy.handle = handle;
  return handle;
}

// Removes only the protocol; the tables and the log stay readable. Without an installed handle it
// does nothing, so repeated calls are harmless.
void HostLegacyBiosUninstall() {
  if (gLegacy.handle == nullptr) return;
  gBS->UninstallProtocolInterface(gLegacy.handle, const_cast<EFI_GUID *>(&EFI_LEGACY_BIOS_PROTOCOL_GUID),
                                  &gLegacy.protocol);
  gLegacy.handle = nullptr;
}

BBS_TABLE *HostBbsTable() { return gLegacy.bbs.empty() ? nullptr : gLegacy.bbs.data(); }
uint16_t HostBbsCount() { return static_cast<uint16_t>(gLegacy.bbs.size()); }
const std::vector<HostLegacyBootRecord> &HostLegacyBootLog() { return gLegacy.log; }
void HostLegacyBootResult(EFI_STATUS status) { gLegacy.bootResult = status; }
