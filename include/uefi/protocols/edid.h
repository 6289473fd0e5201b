// EDID protocols on a display's handle: the block the display reported,
// the block in use, and the platform's override of it.
#pragma once

#include "uefi/uefi_base.h"

inline constexpr EFI_GUID EFI_EDID_DISCOVERED_PROTOCOL_GUID =
    EFI_GUID_INIT(0x1C0C34F6, 0xD380, 0x41FA, 0xA0, 0x49, 0x8A, 0xD0, 0x6C, 0x1A, 0x66, 0xAA);
inline constexpr EFI_GUID EFI_EDID_ACTIVE_PROTOCOL_GUID =
    EFI_GUID_INIT(0xBD8C1056, 0x9F36, 0x44EC, 0x92, 0xA8, 0xA6, 0x33, 0x7F, 0x81, 0x79, 0x86);
inline constexpr EFI_GUID EFI_EDID_OVERRIDE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x48ECB431, 0xFB72, 0x45C0, 0xA9, 0x22, 0xF4, 0x58, 0xFE, 0x04, 0x0B, 0xD5);

// Edid is null when SizeOfEdid is 0.
struct EFI_EDID_DISCOVERED_PROTOCOL {
  UINT32 SizeOfEdid;
  UINT8 *Edid;
};
static_assert(sizeof(EFI_EDID_DISCOVERED_PROTOCOL) == 16, "EFI_EDID_DISCOVERED_PROTOCOL layout");

struct EFI_EDID_ACTIVE_PROTOCOL {
  UINT32 SizeOfEdid;
  UINT8 *Edid;
};
static_assert(sizeof(EFI_EDID_ACTIVE_PROTOCOL) == 16, "EFI_EDID_ACTIVE_PROTOCOL layout");

constexpr UINT32 EFI_EDID_OVERRIDE_DONT_OVERRIDE = 0x01;
constexpr UINT32 EFI_EDID_OVERRIDE_ENABLE_HOT_PLUG = 0x02;

struct EFI_EDID_OVERRIDE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_EDID_OVERRIDE_PROTOCOL_GET_EDID)(EFI_EDID_OVERRIDE_PROTOCOL *This,
                                                                EFI_HANDLE *ChildHandle, UINT32 *Attributes,
                                                                UINTN *EdidSize, UINT8 **Edid);

struct EFI_EDID_OVERRIDE_PROTOCOL {
  EFI_EDID_OVERRIDE_PROTOCOL_GET_EDID GetEdid;
};

// Size of one EDID block.
constexpr UINT32 EDID_BLOCK_SIZE = 128;
