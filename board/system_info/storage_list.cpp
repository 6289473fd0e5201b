// The seven storage entries: each disk behind a SATA node of the chipset's
// link or of the processor's own SATA function, placed by its port.
#include <cstring>

#include "board_platform_protocols.h"
#include "board_state.h"
#include "cpu_access.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "identification.h"
#include "system_info.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/disk_info.h"
#include "uefi/protocols/pci_root_bridge_io.h"

namespace {

// Built at each entry into setup; kept until the boot that ends it.
STORAGE_ENTRY gStorageEntries[STORAGE_ENTRY_COUNT];
// Both getters test this flag, so before BuildStorageDeviceList runs, and after
// ResetSystemInfoStorage, they give nullptr instead of pointers to zeroed text.
BOOLEAN gStorageBuilt;

struct PCI_LOCATION {
  UINT32 Signature;
  UINT8 Device;
  UINT8 Function;
};
// The processor's SATA bridge (or function) and the chipset link's bridge.
const PCI_LOCATION kCpuAttached[] = {
    {0x00660F00, 17, 0}, {0x00800F00, 8, 1}, {0x00810F00, 8, 2}, {0x00870F00, 8, 3}};
// Signatures 0x00820F00 and 0x00810F80 have no row in kCpuAttached: for them just the disks on the
// link can be placed. The row counts 6 and 4 are written out in the FindRow calls, so a new row
// means changing those too.
const PCI_LOCATION kChipsetLink[] = {{0x00660F00, 2, 4}, {0x00800F00, 1, 3}, {0x00810F00, 1, 2},
                                     {0x00820F00, 1, 2}, {0x00810F80, 1, 2}, {0x00870F00, 1, 3}};
// The chipset's bridges on bus 0 by the board's index.
const PCI_LOCATION kChipsetBridges[12] = {{0, 2, 1}, {0, 2, 2}, {0, 2, 3}, {0, 2, 4}, {0, 2, 5}, {0, 1, 1},
                                          {0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 1, 5}, {0, 1, 6}, {0, 1, 7}};
// The M.2 strap bytes by processor row, and the second strap.
const UINTN kStrapAddress[] = {0xFED81676, 0xFED8161A, 0xFED8161A, 0xFED8173E};
constexpr UINTN kSecondStrap = 0xFED816D2;
// Indexed like kStrapAddress by the row found in kCpuAttached, so the three tables must keep the
// same order and length.
const UINT8 kM2Channel[] = {1, 3, 1, 5};
// Port numbers counted from 1, by channel; PlaceDisk subtracts 1 to get the entry. Channel 2 is
// port 5, thus entry 4, labelled SATA6G_5.
const UINT8 kChipsetPorts[8] = {1, 2, 5, 6, 3, 4, 7, 8};
const UINT8 kCpuPorts[8] = {5, 6, 5, 6, 5, 6, 1, 1};

const PCI_LOCATION *FindRow(const PCI_LOCATION *rows, UINTN count, UINT32 signature, UINTN *index) {
  for (UINTN i = 0; i < count; i++) {
    if (rows[i].Signature == signature) {
      if (index != nullptr) *index = i;
      return &rows[i];
    }
  }
  return nullptr;
}

// A failed read gives 0xFF, which PlaceDisk does not take for subclass 1, so the disk is then
// placed by the channel tables.
UINT8 ReadConfig8(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rootBridge, UINT64 bus, UINT64 device, UINT64 function,
                  UINT64 reg) {
  UINT8 value = 0xFF;
  if (EFI_ERROR(rootBridge->Pci.Read(rootBridge, EfiPciWidthUint8, EFI_PCI_ADDRESS(bus, device, function, reg), 1,
                                     &value))) {
    return 0xFF;
  }
  return value;
}

// The SATA node's presence and the first PCI node of a disk's path.
BOOLEAN WalkDiskPath(const EFI_DEVICE_PATH_PROTOCOL *path, UINT8 *device, UINT8 *function) {
  BOOLEAN sata = FALSE, pci = FALSE;
  for (UINTN nodes = 0; nodes < 64 && path->Type != END_DEVICE_PATH_TYPE; nodes++) {
    UINT16 length = DevicePathNodeLength(path);
    // A node's header alone takes 4 bytes; a smaller length is malformed, and a length of 0 would
    // never advance the walk.
    if (length < 4) return FALSE;
    if (path->Type == MESSAGING_DEVICE_PATH && path->SubType == MSG_SATA_DP) sata = TRUE;
    // The first PCI node is the one nearest the root, which the tables list; later ones lie behind
    // it and are ignored. The length test keeps the reads of Device and Function inside the node.
    if (!pci && path->Type == HARDWARE_DEVICE_PATH && path->SubType == HW_PCI_DP && length >= sizeof(PCI_DEVICE_PATH)) {
      const auto *node = reinterpret_cast<const PCI_DEVICE_PATH *>(path);
      *device = node->Device;
      *function = node->Function;
      pci = TRUE;
    }
    path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(path) + length);
  }
  return sata && pci;
}

// The disk's IDENTIFY data in a new pool buffer.
UINT8 *ReadIdentify(EFI_DISK_INFO_PROTOCOL *info, UINT32 *size) {
  *size = 512;
  UINT8 *data = static_cast<UINT8 *>(AllocZeroedPool(*size));
  if (data == nullptr) return nullptr;
  EFI_STATUS status = info->Identify(info, data, size);
  // Identify reports the size it needs through *size. The retry uses that size, and is made only
  // if it exceeds the 512 bytes already tried.
  if (status == EFI_BUFFER_TOO_SMALL && *size > 512) {
    FreePoolAndClear(&data);
    data = static_cast<UINT8 *>(AllocZeroedPool(*size));
    if (data == nullptr) return nullptr;
    status = info->Identify(info, data, size);
  }
  // Clearing data makes the return below give nullptr on failure; on success the caller owns the
  // buffer and frees it.
  if (EFI_ERROR(status)) FreePoolAndClear(&data);
  return data;
}

// Gives each entry a label and N/A, so ports without a disk still have a line: entry 0 is
// SATA6G_1, entry 5 SATA6G_6 and entry 6 the M.2 slot.
VOID ResetEntries() {
  for (UINTN i = 0; i < STORAGE_ENTRY_COUNT; i++) {
    STORAGE_ENTRY &entry = gStorageEntries[i];
    if (i == STORAGE_M2_PORT) {
      FormatUnicodeString(entry.Label, 40, u"%sM.2: ", SYSINFO_LABEL);
    } else {
      FormatUnicodeString(entry.Label, 40, u"%sSATA6G_%d: ", SYSINFO_LABEL, static_cast<UINT64>(i + 1));
    }
    FormatUnicodeString(entry.Value, 128, u"%sN/A", SYSINFO_VALUE);
  }
}

enum class WALK { NEXT, STOP };

// The port of one disk (0-6), or a step of the walk: skip it or end.
WALK PlaceDisk(EFI_HANDLE handle, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rootBridge, UINT32 signature, UINTN *port) {
  *port = STORAGE_ENTRY_COUNT;
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  EFI_DISK_INFO_PROTOCOL *info = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, const_cast<EFI_GUID *>(&EFI_DEVICE_PATH_PROTOCOL_GUID),
                                    reinterpret_cast<VOID **>(&path))) ||
      path == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(handle, const_cast<EFI_GUID *>(&EFI_DISK_INFO_PROTOCOL_GUID),
                                    reinterpret_cast<VOID **>(&info))) ||
      info == nullptr || info->WhichIde == nullptr) {
    return WALK::NEXT;
  }
  UINT8 device = 0, function = 0;
  if (!WalkDiskPath(path, &device, &function)) return WALK::NEXT;
  UINTN cpuRow = 0;
  const PCI_LOCATION *link = FindRow(kChipsetLink, 6, signature, nullptr);
  const PCI_LOCATION *cpu = FindRow(kCpuAttached, 4, signature, &cpuRow);
  BOOLEAN onLink = link != nullptr && link->Device == device && link->Function == function;
  BOOLEAN onCpu = cpu != nullptr && cpu->Device == device && cpu->Function == function;
  UINT8 subClass = 0;
  if (onLink) {
    if (GetStorageControllerClass(path)) return WALK::NEXT;
    CHIPSET_BUS_PROTOCOL *bus = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&CHIPSET_BUS_PROTOCOL_GUID), nullptr,
                                      reinterpret_cast<VOID **>(&bus))) ||
        bus == nullptr || bus->Record == nullptr) {
      // Without the bridge record no disk on the link can be placed, so the walk ends; entries
      // filled earlier keep their text.
      return WALK::STOP;
    }
    UINT8 index = bus->Record->BridgeIndex;
    if (index >= sizeof(kChipsetBridges) / sizeof(kChipsetBridges[0])) return WALK::STOP;
    const PCI_LOCATION &bridge = kChipsetBridges[index];
    // Register 0x19 of a PCI bridge holds its secondary bus number, and 0x0A of a function its
    // subclass, so the controller is read on the bus behind the bridge.
    UINT8 secondary = ReadConfig8(rootBridge, 0, bridge.Device, bridge.Function, 0x19);
    subClass = ReadConfig8(rootBridge, secondary, 0, 1, 0x0A);
  } else if (onCpu) {
    if (signature == 0x00660F00) {
      subClass = ReadConfig8(rootBridge, 0, 17, 0, 0x0A);
    } else {
      UINT8 secondary = ReadConfig8(rootBridge, 0, device, function, 0x19);
      subClass = ReadConfig8(rootBridge, secondary, 0, signature == 0x00800F00 ? 2 : 0, 0x0A);
    }
  } else {
    return WALK::NEXT;
  }
  UINT32 channel = 0, ideDevice = 0;
  if (EFI_ERROR(info->WhichIde(info, &channel, &ideDevice))) return WALK::NEXT;
  UINTN at = 0;
  if (subClass == 1) {
    // Two devices per channel, with the middle two swapped below: channel 0 device 1 gives 1 and
    // becomes entry 2, channel 1 device 0 gives 2 and becomes entry 1; 0 and 3 stay.
    at = ideDevice + 2u * channel;
    if (at == 1) at = 2;
    else if (at == 2) at = 1;
    if (function == 5) at += 4;
  } else if (onLink) {
    if (channel >= 8) return WALK::NEXT;
    at = kChipsetPorts[channel] - 1u;
  } else {
    UINT8 s1 = MmioRead8(kStrapAddress[cpuRow]);
    UINT8 s2 = MmioRead8(kSecondStrap);
    // Bit 0 or bit 7 in either strap byte is enough to rule out M.2. With row 1 and channel 3,
    // both clear gives entry 6; otherwise kCpuPorts[3] is 6, which gives entry 5.
    BOOLEAN strapped = ((s1 | s2) & 0x81) != 0;
    if (!strapped && channel == kM2Channel[cpuRow]) {
      at = STORAGE_M2_PORT;
    } else {
      if (channel >= 8) return WALK::NEXT;
      at = kCpuPorts[channel] - 1u;
    }
  }
  // Ports the entries do not have are not shown.
  if (at >= STORAGE_ENTRY_COUNT) return WALK::NEXT;
  *port = at;
  return WALK::NEXT;
}

}  // namespace

VOID ResetSystemInfoStorage() {
  gStorageBuilt = FALSE;
  memset(gStorageEntries, 0, sizeof(gStorageEntries));
}

VOID BuildStorageDeviceList() {
  // Filled before the checks below, and the flag set with it, so an early return still leaves
  // readable N/A lines for the getters.
  ResetEntries();
  gStorageBuilt = TRUE;
  UINT32 signature = 0, package = 0;
  ReadCpuSignature(&signature, &package);
  if (package != CPU_PACKAGE_AM4) return;
  if (FindRow(kCpuAttached, 4, signature, nullptr) == nullptr && FindRow(kChipsetLink, 6, signature, nullptr) == nullptr) {
    return;
  }
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rootBridge = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&rootBridge))) ||
      rootBridge == nullptr || rootBridge->Pci.Read == nullptr) {
    return;
  }
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&EFI_DISK_INFO_PROTOCOL_GUID), nullptr,
                                        &count, &handles))) {
    return;
  }
  for (UINTN i = 0; i < count; i++) {
    UINTN port = STORAGE_ENTRY_COUNT;
    // A break rather than a return, so the handle buffer is still freed below.
    if (PlaceDisk(handles[i], rootBridge, signature, &port) == WALK::STOP) break;
    if (port >= STORAGE_ENTRY_COUNT) continue;
    EFI_DISK_INFO_PROTOCOL *info = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], const_cast<EFI_GUID *>(&EFI_DISK_INFO_PROTOCOL_GUID),
                                      reinterpret_cast<VOID **>(&info)))) {
      continue;
    }
    UINT32 size = 0;
    UINT8 *identify = ReadIdentify(info, &size);
    if (identify == nullptr) continue;
    (void)FormatIdentifyEntry(identify, size, port, &gStorageEntries[port]);
    FreePoolAndClear(&identify);
  }
  FreePoolAndClear(&handles);
}

// The pointer leads into gStorageEntries and not to a pool buffer, so the caller must not free it;
// a rebuild or reset changes the text under it.
VOID GetStorageEntry(UINT8 index, CHAR16 **value) {
  if (value == nullptr) return;
  *value = gStorageBuilt && index < STORAGE_ENTRY_COUNT ? gStorageEntries[index].Value : nullptr;
}

// The label of an entry, for the pages that show both.
const CHAR16 *GetStorageLabel(UINT8 index) {
  return gStorageBuilt && index < STORAGE_ENTRY_COUNT ? gStorageEntries[index].Label : nullptr;
}
