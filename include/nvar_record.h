// The firmware's NVRAM store layout, as the "StdDefaults" and "MfgDefaults"
// images hold it: NVAR records one after another, then (at the store's end)
// the GUID table that records without an inline GUID index into.
//
// Record (little-endian, offsets from the record start):
//   0  "NVAR"                     signature
//   4  UINT16                     size of the whole record
//   6  u24                        offset to the next copy; 0xFFFFFF none
//   9  UINT8                      flags (NVAR_FLAG_*)
//   10 16 bytes or UINT8          inline GUID (NVAR_FLAG_GUID_INLINE) or
//                                 GUID index
//   26 or 11                      name, ASCII (NVAR_FLAG_ASCII_NAME) or
//                                 UCS-2, zero-terminated
//   after the name                data
//   end - n                       extended header of n bytes
//                                 (NVAR_FLAG_EXT_HEADER): its first byte's
//                                 bit 0 says a checksum is present, its last
//                                 UINT16 (the record's last two bytes) is n
// A data-only copy (NVAR_FLAG_DATA_ONLY) has its data right at offset 10.
// GUID index i is the 16 bytes that end 16 * i bytes before the store end.
// With a checksum, the 8-bit sum of the flags byte, the two size bytes and
// every byte from offset 10 to the record end is 0.
#pragma once

#include "uefi/uefi_base.h"

struct EFI_PACKED NVAR_RECORD {
  UINT8 Signature[4];
  UINT16 Size;
  UINT8 Next[3];
  UINT8 Flags;
};
static_assert(sizeof(NVAR_RECORD) == 10, "NVAR_RECORD layout");

constexpr UINT8 NVAR_FLAG_ASCII_NAME = 0x02;
constexpr UINT8 NVAR_FLAG_GUID_INLINE = 0x04;
constexpr UINT8 NVAR_FLAG_DATA_ONLY = 0x08;
constexpr UINT8 NVAR_FLAG_EXT_HEADER = 0x10;
constexpr UINT8 NVAR_FLAG_VALID = 0x80;
constexpr UINT8 NVAR_FLAGS_ERASED = 0xFF;
constexpr UINT8 NVAR_EXT_CHECKSUM = 0x01;
constexpr UINT32 NVAR_NO_NEXT = 0xFFFFFF;

// GUID of the "StdDefaults" and "MfgDefaults" variables that hold images.
inline constexpr EFI_GUID DEFAULTS_IMAGE_VARIABLE_GUID =
    EFI_GUID_INIT(0x4599D26F, 0x1A11, 0x49B8, 0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24);
