// Seam for the board's disk and processor identification: the controller
// name asks the Component Name 2 of the driver holding the disk (or its
// child), and the processor generation is "not recognised".
#include "drive_names_seams.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/component_name2.h"
#include "uefi/protocols/disk_io.h"

namespace {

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
