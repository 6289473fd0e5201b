// Seam for the launch's short-form expansion and the board's disk
// identification: the expansion matches the hard-drive node against the
// partitions' last nodes, the controller name asks the Component Name 2 of
// the driver holding the disk (or its child), and the processor generation
// is "not recognised".
#include "drive_names_seams.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/component_name2.h"
#include "uefi/protocols/disk_io.h"

namespace {

UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return static_cast<UINTN>(node->Length[0]) | (static_cast<UINTN>(node->Length[1]) << 8);
}

const EFI_DEVICE_PATH_PROTOCOL *LastNode(const EFI_DEVICE_PATH_PROTOCOL *path) {
  const EFI_DEVICE_PATH_PROTOCOL *last = nullptr;
  while (path->Type != END_DEVICE_PATH_TYPE && NodeLength(path) >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    last = path;
    path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(path) +
                                                               NodeLength(path));
  }
  return last;
}

bool SameHardDrive(const EFI_DEVICE_PATH_PROTOCOL *a, const EFI_DEVICE_PATH_PROTOCOL *b) {
  if (a == nullptr || b == nullptr || NodeLength(a) < sizeof(HARDDRIVE_DEVICE_PATH) ||
      NodeLength(b) < sizeof(HARDDRIVE_DEVICE_PATH) || a->Type != MEDIA_DEVICE_PATH ||
      b->Type != MEDIA_DEVICE_PATH || a->SubType != MEDIA_HARDDRIVE_DP || b->SubType != MEDIA_HARDDRIVE_DP) {
    return false;
  }
  HARDDRIVE_DEVICE_PATH x, y;
  memcpy(&x, a, sizeof(x));
  memcpy(&y, b, sizeof(y));
  return x.PartitionNumber == y.PartitionNumber && x.SignatureType == y.SignatureType &&
         memcmp(x.Signature, y.Signature, sizeof(x.Signature)) == 0;
}

BOOLEAN AskName(EFI_HANDLE driver, EFI_HANDLE controller, EFI_HANDLE child, CHAR16 **name) {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(driver, &EFI_COMPONENT_NAME2_PROTOCOL_GUID, &interface))) return FALSE;
  auto *names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(interface);
  static const CHAR8 *const kLanguages[] = {"en-US", "en"};
  for (const CHAR8 *language : kLanguages) {
    if (!EFI_ERROR(names->GetControllerName(names, controller, child, const_cast<CHAR8 *>(language), name)) &&
        *name != nullptr) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

EFI_DEVICE_PATH_PROTOCOL *ExpandHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr) return nullptr;
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_BLOCK_IO_PROTOCOL_GUID, nullptr, &count, &handles))) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *result = nullptr;
  for (UINTN i = 0; i < count && result == nullptr; i++) {
    VOID *block = nullptr;
    VOID *devicePath = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &EFI_BLOCK_IO_PROTOCOL_GUID, &block)) ||
        !static_cast<EFI_BLOCK_IO_PROTOCOL *>(block)->Media->LogicalPartition ||
        EFI_ERROR(gBS->HandleProtocol(handles[i], &EFI_DEVICE_PATH_PROTOCOL_GUID, &devicePath))) {
      continue;
    }
    auto *full = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(devicePath);
    if (!SameHardDrive(LastNode(full), path)) continue;
    const auto *rest = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(path) +
                                                                           NodeLength(path));
    result = JoinDevicePaths(full, rest);
  }
  FreePoolAndClear(&handles);
  return result;
}

BOOLEAN GetDiskControllerName(EFI_HANDLE controller, EFI_HANDLE child, CHAR16 **name, BOOLEAN *childMatched) {
  if (controller == nullptr || name == nullptr) return FALSE;
  EFI_GUID **protocols = nullptr;
  UINTN protocolCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(controller, &protocols, &protocolCount))) return FALSE;
  BOOLEAN found = FALSE;
  for (UINTN p = 0; p < protocolCount && !found; p++) {
    // Without a child only the holder of the disk's Disk I/O names it.
    if (child == nullptr && memcmp(protocols[p], &EFI_DISK_IO_PROTOCOL_GUID, sizeof(EFI_GUID)) != 0) continue;
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
    UINTN entryCount = 0;
    if (EFI_ERROR(gBS->OpenProtocolInformation(controller, protocols[p], &entries, &entryCount))) continue;
    for (UINTN e = 0; e < entryCount && !found; e++) {
      UINT32 wanted = child == nullptr ? EFI_OPEN_PROTOCOL_BY_DRIVER : EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;
      if ((entries[e].Attributes & wanted) == 0) continue;
      if (child != nullptr && entries[e].ControllerHandle != child) continue;
      found = AskName(entries[e].AgentHandle, controller, child, name);
    }
    FreePoolAndClear(&entries);
  }
  FreePoolAndClear(&protocols);
  if (found && child != nullptr && childMatched != nullptr) *childMatched = TRUE;
  return found;
}

UINT8 GetCpuGeneration() { return 255; }
