// Drive names for hard-drive boot options.
#include "drive_names.h"

#include <cstring>

#include "boot_launch.h"
#include "boot_options.h"
#include "cpu_access.h"
#include "driver_runtime.h"
#include "board_calls.h"
#include "engine_utility.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/disk_info.h"
#include "uefi/protocols/pci_io.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

// Rewrites the names of hard-drive boot options so that they show the drive's model and board
// connector, or that the drive is absent. RenameHddBootOptions walks the boot options and asks
// HddBootOptionName for each new text. That expands the short device path, finds the partition's
// handle, climbs to the whole disk with WholeDiskHandle, and combines DriveModelName with
// SataConnectorOfDisk. Most steps work on device paths by cutting off the last node and locating
// the nearest handle again. Connector numbers are zero-based inside and raised by one for display.
constexpr UINTN kConnectorTableSize = 8;
// Indexed by a row computed from port, device and PCI function. Entries are already zero-based,
// unlike the two tables below, whose entries are lowered by one on use.
const UINT16 kIdeConnectors[kConnectorTableSize] = {0, 1, 2, 3, 4, 5, 7, 0};
const UINT8 kAhciConnectors[kConnectorTableSize] = {1, 2, 5, 6, 3, 4, 7, 8};
const UINT8 kChipsetConnectors[kConnectorTableSize] = {5, 6, 5, 6, 5, 6, 1, 1};
// The one port that can be routed to M.2, indexed by the strap case chosen in SataConnectorOfDisk.
const UINT8 kM2StrapPorts[4] = {1, 3, 1, 5};
const UINT16 kAhciDeviceIds[] = {0x43B5, 0x43B6, 0x43B7, 0x43B8, 0x43C8};
constexpr UINT16 kAmdVendor = 0x1022;
constexpr UINT16 kChipsetSataIds[] = {0x7901, 0x7904};

constexpr UINTN kStrapSata0 = 0xFED81676;
constexpr UINTN kStrapSata1 = 0xFED8161A;
constexpr UINTN kStrapSata2 = 0xFED8173E;
constexpr UINTN kStrapCommon = 0xFED816D2;

const CHAR16 kNotPresent[] = u" (Drive not present)";

// The length is stored low byte first: bytes 0x04, 0x01 give 260.
UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return static_cast<UINTN>(node->Length[0]) | (static_cast<UINTN>(node->Length[1]) << 8);
}
const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(node) + NodeLength(node));
}
// A length below the 4-byte header also ends the walk, as NextNode would otherwise stand still or
// step into the middle of a node. An end-of-instance node stops it too, so only the first instance
// of a path is read.
bool IsEnd(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return node->Type == END_DEVICE_PATH_TYPE || NodeLength(node) < sizeof(EFI_DEVICE_PATH_PROTOCOL);
}

// Returns the handle's installed path, not a copy; callers must not free or change it.
EFI_DEVICE_PATH_PROTOCOL *PathOf(EFI_HANDLE handle) {
  VOID *path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path))) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
}

// A pool copy of `path` without its last node; null when it has none.
EFI_DEVICE_PATH_PROTOCOL *WithoutLastNode(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr || IsEnd(path)) return nullptr;
  // After the loop this is the node before the end; the bytes ahead of it are kept and a new end
  // node follows. A path with one node yields a bare end node rather than null, and the next call
  // on that returns null, which ends the callers' loops.
  const EFI_DEVICE_PATH_PROTOCOL *last = path;
  for (const EFI_DEVICE_PATH_PROTOCOL *node = path; !IsEnd(node); node = NextNode(node)) last = node;
  UINTN keep = static_cast<UINTN>(reinterpret_cast<const UINT8 *>(last) - reinterpret_cast<const UINT8 *>(path));
  auto *copy = static_cast<UINT8 *>(AllocZeroedPool(keep + sizeof(EFI_DEVICE_PATH_PROTOCOL)));
  if (copy == nullptr) return nullptr;
  memcpy(copy, path, keep);
  auto *end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(copy + keep);
  end->Type = END_DEVICE_PATH_TYPE;
  end->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  end->Length[0] = sizeof(EFI_DEVICE_PATH_PROTOCOL);
  end->Length[1] = 0;
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(copy);
}

// The handle LocateDevicePath finds for `protocol` on `path`; null on failure.
EFI_HANDLE LocateOn(const EFI_GUID *protocol, const EFI_DEVICE_PATH_PROTOCOL *path) {
  // LocateDevicePath advances the pointer it is given, so it gets a local one. It matches the
  // longest leading part of the path, so the handle may belong to a parent of the device named.
  EFI_DEVICE_PATH_PROTOCOL *remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
  EFI_HANDLE handle = nullptr;
  if (path == nullptr || EFI_ERROR(gBS->LocateDevicePath(protocol, &remaining, &handle))) return nullptr;
  return handle;
}

EFI_BLOCK_IO_PROTOCOL *BlockIoOf(EFI_HANDLE handle) {
  VOID *interface = nullptr;
  if (handle == nullptr || EFI_ERROR(gBS->HandleProtocol(handle, &EFI_BLOCK_IO_PROTOCOL_GUID, &interface))) {
    return nullptr;
  }
  return static_cast<EFI_BLOCK_IO_PROTOCOL *>(interface);
}

// False when there is no block interface or media, so callers must test for a null interface where
// that matters.
bool IsPartition(EFI_BLOCK_IO_PROTOCOL *block) {
  return block != nullptr && block->Media != nullptr && block->Media->LogicalPartition;
}

// A strap byte says the port is routed to the M.2 socket when neither bit
// 0 nor bit 7 is set.
bool StrapRoutesToM2(UINT8 value) { return (value & 0x81) == 0; }

bool InList(UINT16 value, const UINT16 *list, UINTN count) {
  for (UINTN i = 0; i < count; i++) {
    if (list[i] == value) return true;
  }
  return false;
}

}  // namespace

// Covers 0x00 to 0x1F and 0x7F to 0x9F; the space, 0x20, is not included.
BOOLEAN IsControlCharacter(CHAR16 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) ? TRUE : FALSE; }

// Climbs from a partition to the nearest block device that is not one. A handle that is no
// partition comes back unchanged, and so does a partition whose disk cannot be found; callers
// detect both by comparing the result with the argument.
EFI_HANDLE WholeDiskHandle(EFI_HANDLE handle) {
  if (!IsPartition(BlockIoOf(handle))) return handle;
  EFI_DEVICE_PATH_PROTOCOL *path = WithoutLastNode(PathOf(handle));
  EFI_HANDLE result = handle;
  while (path != nullptr) {
    EFI_HANDLE found = LocateOn(&EFI_BLOCK_IO_PROTOCOL_GUID, path);
    EFI_BLOCK_IO_PROTOCOL *block = BlockIoOf(found);
    if (block == nullptr) break;
    if (!IsPartition(block)) {
      result = found;
      break;
    }
    // Continues from the path of the handle found, which may be shorter than the path searched.
    // Each round thus drops at least one node and the loop ends.
    EFI_DEVICE_PATH_PROTOCOL *shorter = WithoutLastNode(PathOf(found));
    FreePoolAndClear(&path);
    path = shorter;
  }
  FreePoolAndClear(&path);
  return result;
}

// The buffer must hold DRIVE_MODEL_CHARS characters. It is emptied first, so a return of 0 leaves
// a valid empty string.
UINTN DriveModelName(EFI_HANDLE handle, CHAR16 *buffer) {
  if (buffer == nullptr) return 0;
  buffer[0] = 0;
  EFI_HANDLE disk = WholeDiskHandle(handle);
  CHAR16 *name = nullptr;
  if (!BoardDiskControllerName(disk, nullptr, &name, nullptr)) {
    // Ask each handle up the disk's path for the disk as its child.
    EFI_DEVICE_PATH_PROTOCOL *path = WithoutLastNode(PathOf(disk));
    bool found = false;
    while (path != nullptr && !found) {
      EFI_HANDLE parent = LocateOn(&EFI_DEVICE_PATH_PROTOCOL_GUID, path);
      if (parent == nullptr) break;
      BOOLEAN matched = FALSE;
      found = BoardDiskControllerName(parent, disk, &name, &matched) != FALSE;
      EFI_DEVICE_PATH_PROTOCOL *shorter = WithoutLastNode(path);
      FreePoolAndClear(&path);
      path = shorter;
    }
    FreePoolAndClear(&path);
    if (!found) return 0;
  }
  FormatUnicodeString(buffer, DRIVE_MODEL_CHARS, u"%s", name);
  UINTN length = StringLength(buffer);
  // Replacing control characters before trimming lets trailing ones go as well: a name ending in a
  // tab and a space loses both. Leading spaces stay.
  for (UINTN i = 0; i < length; i++) {
    if (IsControlCharacter(buffer[i])) buffer[i] = u' ';
  }
  while (length > 0 && buffer[length - 1] == u' ') buffer[--length] = 0;
  return length;
}

// Returns a zero-based connector, DRIVE_CONNECTOR_M2 or DRIVE_CONNECTOR_UNKNOWN. The disk's path
// gives the PCI position and bus type, the disk info protocol gives the port, and the controller's
// ids select the table.
UINT16 SataConnectorOfDisk(EFI_HANDLE disk) {
  EFI_DEVICE_PATH_PROTOCOL *path = PathOf(disk);
  if (path == nullptr) return DRIVE_CONNECTOR_UNKNOWN;
  PCI_DEVICE_PATH pci = {};
  bool havePci = false;
  const EFI_DEVICE_PATH_PROTOCOL *messaging = nullptr;
  // Later nodes overwrite earlier ones, so behind a bridge the PCI node nearest the disk is the
  // one kept.
  for (const EFI_DEVICE_PATH_PROTOCOL *node = path; !IsEnd(node); node = NextNode(node)) {
    if (node->Type == HARDWARE_DEVICE_PATH && node->SubType == HW_PCI_DP && NodeLength(node) >= sizeof(pci)) {
      memcpy(&pci, node, sizeof(pci));
      havePci = true;
    } else if (node->Type == MESSAGING_DEVICE_PATH) {
      messaging = node;
    }
  }
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(disk, &EFI_DISK_INFO_PROTOCOL_GUID, &interface))) return DRIVE_CONNECTOR_UNKNOWN;
  auto *info = static_cast<EFI_DISK_INFO_PROTOCOL *>(interface);
  UINT32 port = 0, device = 0;
  if (EFI_ERROR(info->WhichIde(info, &port, &device))) return DRIVE_CONNECTOR_UNKNOWN;
  if (messaging == nullptr || !havePci || messaging->SubType == MSG_NVME_NAMESPACE_DP) return DRIVE_CONNECTOR_UNKNOWN;

  // The tables have eight rows; a position past them names no connector.
  if (messaging->SubType == MSG_ATAPI_DP) {
    // Two ports per device, with function 5 starting at row 4: port 1, device 0 on function 5
    // gives 1 + 2 * (0 + 2) = 5, which the table maps to connector 5, shown as SATA6G_6.
    UINT32 row = port + 2 * (device + (pci.Function == 5 ? 2 : 0));
    return row < kConnectorTableSize ? kIdeConnectors[row] : DRIVE_CONNECTOR_UNKNOWN;
  }
  EFI_HANDLE controller = LocateOn(&EFI_PCI_IO_PROTOCOL_GUID, path);
  if (controller == nullptr || EFI_ERROR(gBS->HandleProtocol(controller, &EFI_PCI_IO_PROTOCOL_GUID, &interface))) {
    return DRIVE_CONNECTOR_UNKNOWN;
  }
  auto *pciIo = static_cast<EFI_PCI_IO_PROTOCOL *>(interface);
  UINT32 identity = 0;
  // One 32-bit read at configuration offset 0 returns both ids: 0x79011022 splits into vendor
  // 0x1022 and device 0x7901.
  if (EFI_ERROR(pciIo->Pci.Read(pciIo, EfiPciIoWidthUint32, 0, 1, &identity))) return DRIVE_CONNECTOR_UNKNOWN;
  UINT16 vendor = static_cast<UINT16>(identity);
  UINT16 deviceId = static_cast<UINT16>(identity >> 16);
  // Guards both table lookups below, which are indexed by port.
  if (port >= kConnectorTableSize) return DRIVE_CONNECTOR_UNKNOWN;

  if (pci.Device == 0 && pci.Function == 1 && vendor == kAmdVendor &&
      InList(deviceId, kAhciDeviceIds, sizeof(kAhciDeviceIds) / sizeof(kAhciDeviceIds[0]))) {
    // Port 2 reads 5 and returns 4, which is shown as SATA6G_5.
    return static_cast<UINT16>(kAhciConnectors[port] - 1);
  }
  bool chipsetLocation = (pci.Device == 0x11 && pci.Function == 0) ||
                         (pci.Device == 0 && (pci.Function == 2 || pci.Function == 0));
  if (!chipsetLocation || !InList(deviceId, kChipsetSataIds, sizeof(kChipsetSataIds) / sizeof(kChipsetSataIds[0]))) {
    return DRIVE_CONNECTOR_UNKNOWN;
  }
  UINT8 generation = BoardCpuGeneration();
  UINT8 strap = 0;
  UINTN strapCase = 0;
  // The controller's position picks the strap register and the matching entry of kM2StrapPorts;
  // the processor generation matters only for device 0, function 0.
  if (pci.Device == 0x11) {
    strap = MmioRead8(kStrapSata0);
  } else if (pci.Function == 2) {
    strap = MmioRead8(kStrapSata1);
    strapCase = 1;
  } else if (generation == 3 || generation == 4) {
    strap = MmioRead8(kStrapSata1);
    strapCase = 2;
  } else if (generation == 5) {
    strap = MmioRead8(kStrapSata2);
    strapCase = 3;
  }
  // Both straps must route to M.2 and the port must be the one they govern. The common strap is
  // read only once the first two tests pass.
  if (StrapRoutesToM2(strap) && port == kM2StrapPorts[strapCase] && StrapRoutesToM2(MmioRead8(kStrapCommon))) {
    return DRIVE_CONNECTOR_M2;
  }
  return static_cast<UINT16>(kChipsetConnectors[port] - 1);
}

// Returns a new pool string that the caller owns, or null when the present name should stay.
CHAR16 *HddBootOptionName(const EFI_DEVICE_PATH_PROTOCOL *path, const CHAR16 *name) {
  if (path == nullptr || name == nullptr) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *full = ExpandHardDriveShortForm(path);
  if (full == nullptr) return nullptr;
  UINTN nameLength = StringLength(name);
  CHAR16 *result = nullptr;
  if (LocateOn(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, full) == nullptr) {
    // The suffix has 20 characters, so a 10-character name gets 32 places for the 31 it needs with
    // its terminator.
    UINTN limit = StringLength(kNotPresent) + nameLength + 2;
    result = static_cast<CHAR16 *>(AllocZeroedPool(limit * sizeof(CHAR16)));
    if (result != nullptr) FormatUnicodeString(result, limit, u"%s (Drive not present)", name);
    FreePoolAndClear(&full);
    return result;
  }
  EFI_HANDLE handle = LocateOn(&EFI_BLOCK_IO_PROTOCOL_GUID, full);
  FreePoolAndClear(&full);
  if (handle == nullptr) return nullptr;
  EFI_HANDLE disk = WholeDiskHandle(handle);
  // No separate whole disk was found above this handle, so the option keeps its name.
  if (disk == handle) return nullptr;
  CHAR16 model[DRIVE_MODEL_CHARS];
  UINTN modelLength = DriveModelName(disk, model);
  // The longest addition, the SATA form with a one-digit connector, takes 13 characters plus the
  // terminator. The connector tables go no higher than 8 once shown; larger numbers would need
  // more room here.
  UINTN limit = modelLength + nameLength + 15;
  result = static_cast<CHAR16 *>(AllocZeroedPool(limit * sizeof(CHAR16)));
  if (result == nullptr) return nullptr;
  UINT16 connector = SataConnectorOfDisk(disk);
  if (connector == DRIVE_CONNECTOR_UNKNOWN) {
    if (modelLength > 0) {
      FormatUnicodeString(result, limit, u"%s (%s)", name, model);
    } else {
      FormatUnicodeString(result, limit, u"%s", name);
    }
  } else if (connector == DRIVE_CONNECTOR_M2) {
    FormatUnicodeString(result, limit, u"%s (%s%s)", name, u"M.2: ", model);
  } else {
    FormatUnicodeString(result, limit, u"%s (SATA6G_%d: %s)", name, static_cast<UINT64>(connector + 1), model);
  }
  return result;
}

// Each new name is built on the current description, so running this twice over the same records
// would append a second suffix.
UINT64 RenameHddBootOptions(UINT64, UINT64) {
  for (UINT64 i = 0; gBootOptions != nullptr && i < gBootOptionCount; i++) {
    BOOT_OPTION *option = &gBootOptions[i];
    const EFI_DEVICE_PATH_PROTOCOL *path = option->DevicePath;
    // Only paths that begin with a hard-drive node, the short form without the hardware in front,
    // are renamed; full paths are skipped.
    if (path == nullptr || NodeLength(path) < sizeof(EFI_DEVICE_PATH_PROTOCOL) || path->Type != MEDIA_DEVICE_PATH ||
        path->SubType != MEDIA_HARDDRIVE_DP) {
      continue;
    }
    CHAR16 *renamed = HddBootOptionName(path, option->Description);
    // Null means no new name, for lack of memory or of a drive to describe, and the old
    // description stays in place.
    if (renamed == nullptr) continue;
    // The record owns its description, so the old one goes.
    FreePoolAndClear(&option->Description);
    option->Description = renamed;
  }
  return 0;
}
