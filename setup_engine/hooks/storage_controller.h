// What the SATA member uses of the firmware SATA driver's storage-controller
// protocol: its device list and its command member.
#pragma once

#include "uefi/uefi.h"

inline constexpr EFI_GUID STORAGE_CONTROLLER_PROTOCOL_GUID =
    EFI_GUID_INIT(0xB2FA4764, 0x3B6E, 0x43D3, 0x91, 0xDF, 0x87, 0xD1, 0x5A, 0x3E, 0x56, 0x68);

// The command block the command member takes by value.
struct EFI_PACKED ATA_COMMAND_BLOCK {
  UINT8 Bytes[49];
};
typedef EFI_STATUS(EFIAPI *STORAGE_SEND_COMMAND)(VOID *device, ATA_COMMAND_BLOCK command);

// Byte offsets in the protocol and its device records.
constexpr UINTN STORAGE_DEVICE_LIST_HEAD = 88;
constexpr UINTN STORAGE_DEVICE_LINK = 920;
constexpr UINTN STORAGE_SEND_COMMAND_MEMBER = 22;
