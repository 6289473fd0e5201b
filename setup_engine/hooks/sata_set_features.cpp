// SendSataSetFeaturesBeforeReset: before the reset that ends setup, tell
// every SATA device to stop preserving software settings, so the next boot
// finds the devices in their power-on state.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hooks.h"
#include "storage_controller.h"

namespace {

UINT16 Read16(const UINT8 *at) {
  UINT16 value = 0;
  memcpy(&value, at, sizeof(value));
  return value;
}

}  // namespace

UINT64 SendSataSetFeaturesBeforeReset(UINT64, UINT64) {
  ATA_COMMAND_BLOCK command = {};
  command.Bytes[12] = 0x90;
  command.Bytes[14] = 6;
  command.Bytes[23] = 0xEF;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  EFI_STATUS status = gBS->LocateHandleBuffer(ByProtocol, &STORAGE_CONTROLLER_PROTOCOL_GUID, nullptr, &count, &handles);
  if (EFI_ERROR(status) || count == 0) {
    FreePoolAndClear(&handles);
    return status;
  }
  // The handle counter is 8 bits wide.
  for (UINTN i = 0; i < count && i < 255; i++) {
    UINT8 *controller = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &STORAGE_CONTROLLER_PROTOCOL_GUID,
                                      reinterpret_cast<VOID **>(&controller))) ||
        controller == nullptr) {
      continue;
    }
    STORAGE_SEND_COMMAND send = nullptr;
    memcpy(&send, controller + STORAGE_SEND_COMMAND_MEMBER * sizeof(UINT64), sizeof(send));
    UINT8 *link = nullptr;
    memcpy(&link, controller + STORAGE_DEVICE_LIST_HEAD, sizeof(link));
    while (link != nullptr) {
      UINT8 *device = link - STORAGE_DEVICE_LINK;
      BOOLEAN wanted = Read16(device + 187) != 0xFFFF && (device[191] & 0x40) != 0 &&
                       (Read16(device + 291) & 0x06) == 0x02;
      // A link's first word is the next link.
      UINT8 *next = nullptr;
      memcpy(&next, link, sizeof(next));
      link = next;
      // A device that refuses the command is left as it is.
      if (wanted && send != nullptr && EFI_ERROR(send(device, command))) continue;
    }
  }
  FreePoolAndClear(&handles);
  return count;
}
