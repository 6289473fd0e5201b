// Storage controllers the storage list skips, and controller names from
// the drivers that manage them.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "identification.h"
#include "uefi/protocols/component_name.h"
#include "uefi/protocols/component_name2.h"
#include "uefi/protocols/disk_io.h"
#include "uefi/protocols/pci_io.h"

namespace {

// The chipset's own SATA controllers (vendor 0x1022) at device 0 function 1.
const UINT16 kChipsetSataDevices[] = {0x43B5, 0x43B6, 0x43B7, 0x43B8, 0x43BD, 0x43C8};

// Takes the first four bytes of PCI configuration space as one number, vendor in the low half and
// device in the high half. For example, 0x43B71022 has vendor 0x1022 and device 0x43B7 and
// matches.
BOOLEAN IsChipsetSata(UINT32 ids) {
  if ((ids & 0xFFFF) != 0x1022) return FALSE;
  for (UINT16 device : kChipsetSataDevices) {
    if ((ids >> 16) == device) return TRUE;
  }
  return FALSE;
}

// Component Name 2 in "en-US" then "en", else Component Name in "eng".
BOOLEAN AskDriverForName(EFI_HANDLE driver, EFI_HANDLE controller, EFI_HANDLE child, CHAR16 **name) {
  VOID *interface = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(driver, const_cast<EFI_GUID *>(&EFI_COMPONENT_NAME2_PROTOCOL_GUID), &interface)) &&
      interface != nullptr) {
    auto *names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(interface);
    static const CHAR8 *const kLanguages[] = {"en-US", "en"};
    for (const CHAR8 *language : kLanguages) {
      CHAR16 *found = nullptr;
      if (!EFI_ERROR(names->GetControllerName(names, controller, child, const_cast<CHAR8 *>(language), &found)) &&
          found != nullptr) {
        *name = found;
        return TRUE;
      }
    }
    // A driver that offers Component Name 2 but has no name in either language is finished here;
    // the older protocol is tried only when the newer one is absent.
    return FALSE;
  }
  interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(driver, const_cast<EFI_GUID *>(&EFI_COMPONENT_NAME_PROTOCOL_GUID), &interface)) ||
      interface == nullptr) {
    return FALSE;
  }
  auto *names = static_cast<EFI_COMPONENT_NAME_PROTOCOL *>(interface);
  CHAR16 *found = nullptr;
  if (EFI_ERROR(names->GetControllerName(names, controller, child, const_cast<CHAR8 *>("eng"), &found)) ||
      found == nullptr) {
    return FALSE;
  }
  *name = found;
  return TRUE;
}

}  // namespace

// Resolves the path to its PCI controller, then decides by the controller's location, identifiers
// and class code. Any failed step answers FALSE, except a failed read of the identifiers.
BOOLEAN GetStorageControllerClass(EFI_DEVICE_PATH_PROTOCOL *devicePath) {
  if (devicePath == nullptr) return FALSE;
  EFI_DEVICE_PATH_PROTOCOL *remaining = devicePath;
  EFI_HANDLE controller = nullptr;
  // LocateDevicePath finds the handle with PCI I/O closest to the end of the path, so the path of
  // a disk leads to the controller above it. It also moves the pointer it is given, which is why a
  // local copy is passed.
  if (EFI_ERROR(gBS->LocateDevicePath(const_cast<EFI_GUID *>(&EFI_PCI_IO_PROTOCOL_GUID), &remaining, &controller))) {
    return FALSE;
  }
  EFI_PCI_IO_PROTOCOL *pciIo = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(controller, const_cast<EFI_GUID *>(&EFI_PCI_IO_PROTOCOL_GUID),
                                    reinterpret_cast<VOID **>(&pciIo))) ||
      pciIo == nullptr || pciIo->GetLocation == nullptr || pciIo->Pci.Read == nullptr) {
    return FALSE;
  }
  UINTN segment = 0, bus = 0, device = 0, function = 0;
  if (EFI_ERROR(pciIo->GetLocation(pciIo, &segment, &bus, &device, &function))) return FALSE;
  UINT16 classWord = 0;
  // The two bytes at 0x0A are the subclass and then the base class, so the little-endian word
  // 0x0106 means base class 1, subclass 6. The programming interface byte at 0x09 is not looked
  // at.
  if (EFI_ERROR(pciIo->Pci.Read(pciIo, EfiPciIoWidthUint16, 0x0A, 1, &classWord))) return FALSE;
  if (device == 0 && function == 1) {
    UINT32 ids = 0;
    // Bus and segment play no part in this test. When the identifiers cannot be read, the
    // controller is not excluded and the class alone decides.
    if (!EFI_ERROR(pciIo->Pci.Read(pciIo, EfiPciIoWidthUint32, 0, 1, &ids)) && IsChipsetSata(ids)) return FALSE;
  }
  return classWord == 0x0106 || classWord == 0x0108;
}

// The agents that opened `protocol` on the controller the wanted way ask
// their drivers for a name; TRUE at the first answer.
static BOOLEAN AskOpeners(EFI_HANDLE controller, EFI_HANDLE child, EFI_GUID *protocol, CHAR16 **name) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN entryCount = 0;
  if (EFI_ERROR(gBS->OpenProtocolInformation(controller, protocol, &entries, &entryCount))) return FALSE;
  // Without a child the drivers managing the controller itself are wanted; with one, those that
  // opened the protocol on behalf of a child.
  const UINT32 wanted = child == nullptr ? EFI_OPEN_PROTOCOL_BY_DRIVER : EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;
  BOOLEAN found = FALSE;
  for (UINTN e = 0; e < entryCount && !found; e++) {
    if ((entries[e].Attributes & wanted) == 0) continue;
    // Several children can be open on one controller, so entries for the others are passed over.
    if (child != nullptr && entries[e].ControllerHandle != child) continue;
    found = AskDriverForName(entries[e].AgentHandle, controller, child, name);
  }
  // OpenProtocolInformation allocates the entry list and leaves it to the caller to free.
  FreePoolAndClear(&entries);
  return found;
}

// Walks every protocol on the controller and lets AskOpeners question the drivers using it,
// stopping at the first name. On failure *name is left as it was, so callers must go by the
// result. The string comes from the driver and is not freed here.
BOOLEAN GetDiskControllerName(EFI_HANDLE controller, EFI_HANDLE child, CHAR16 **name, BOOLEAN *childMatched) {
  if (childMatched != nullptr) *childMatched = FALSE;
  if (controller == nullptr || name == nullptr) return FALSE;
  EFI_GUID **protocols = nullptr;
  UINTN protocolCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(controller, &protocols, &protocolCount))) return FALSE;
  // The drivers below the disk first; the holder of its Disk I/O (which
  // names SATA and USB disks) only when none of them answers.
  BOOLEAN found = FALSE;
  for (UINTN pass = 0; pass < 2 && !found; pass++) {
    for (UINTN p = 0; p < protocolCount && !found; p++) {
      BOOLEAN diskIo = memcmp(protocols[p], &EFI_DISK_IO_PROTOCOL_GUID, sizeof(EFI_GUID)) == 0;
      // Pass 0 skips Disk I/O because TRUE differs from FALSE; pass 1 skips everything else for
      // the opposite reason.
      if (diskIo != (pass == 1)) continue;
      found = AskOpeners(controller, child, protocols[p], name);
    }
  }
  // Only the array is freed; the GUIDs it points to belong to the firmware.
  FreePoolAndClear(&protocols);
  // A name found without a child leaves childMatched FALSE.
  if (found && child != nullptr && childMatched != nullptr) *childMatched = TRUE;
  return found;
}
