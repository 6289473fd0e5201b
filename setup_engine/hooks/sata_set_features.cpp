// SendSataSetFeaturesBeforeReset: before the reset that ends setup, tell
// every SATA device to stop preserving software settings, so the next boot
// finds the devices in their power-on state.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hooks.h"

namespace {

inline constexpr EFI_GUID kStorageControllerProtocolGuid =
    EFI_GUID_INIT(0xB2FA4764, 0x3B6E, 0x43D3, 0x91, 0xDF, 0x87, 0xD1, 0x5A, 0x3E, 0x56, 0x68);

// The command block the controller's command member takes by value.
struct EFI_PACKED ATA_COMMAND_BLOCK {
  UINT8 Bytes[49];
};

typedef EFI_STATUS(EFIAPI *STORAGE_SEND_COMMAND)(VOID *device, ATA_COMMAND_BLOCK command);

constexpr UINTN kDeviceListHead = 88;
constexpr UINTN kDeviceLink = 920;
constexpr UINTN kSendCommandMember = 22;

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
  EFI_STATUS status = gBS->LocateHandleBuffer(ByProtocol, &kStorageControllerProtocolGuid, nullptr, &count, &handles);
  if (EFI_ERROR(status) || count == 0) {
    FreePoolAndClear(&handles);
    return status;
  }
  // The handle counter is 8 bits wide.
  for (UINTN i = 0; i < count && i < 255; i++) {
    UINT8 *controller = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &kStorageControllerProtocolGuid,
                                      reinterpret_cast<VOID **>(&controller))) ||
        controller == nullptr) {
      continue;
    }
    STORAGE_SEND_COMMAND send = nullptr;
    memcpy(&send, controller + kSendCommandMember * sizeof(UINT64), sizeof(send));
    UINT8 *link = nullptr;
    memcpy(&link, controller + kDeviceListHead, sizeof(link));
    while (link != nullptr) {
      UINT8 *device = link - kDeviceLink;
      BOOLEAN wanted = Read16(device + 187) != 0xFFFF && (device[191] & 0x40) != 0 &&
                       (Read16(device + 291) & 0x06) == 0x02;
      if (wanted && send != nullptr) send(device, command);
      memcpy(&link, static_cast<const VOID *>(link), sizeof(link));
    }
  }
  FreePoolAndClear(&handles);
  return count;
}
