// ACPI description table header and the configuration-table GUIDs of the RSDP.
#pragma once

#include "uefi/uefi_base.h"

// Supplies the two configuration-table GUIDs that lead to the RSDP, the 36-byte header shared by
// ACPI description tables, and a helper whose result compares directly with that header's first
// field.
inline constexpr EFI_GUID EFI_ACPI_20_TABLE_GUID =
    EFI_GUID_INIT(0x8868E871, 0xE4F1, 0x11D3, 0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81);
inline constexpr EFI_GUID EFI_ACPI_10_TABLE_GUID =
    EFI_GUID_INIT(0xEB9D2D30, 0x2D88, 0x11D3, 0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);

#pragma pack(push, 1)
struct EFI_ACPI_DESCRIPTION_HEADER {
  UINT32 Signature;
  // Counts the whole table in bytes, header included, so the body is Length - 36.
  UINT32 Length;
  UINT8 Revision;
  // Makes the table's Length bytes sum to zero modulo 256.
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT64 OemTableId;
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
};
#pragma pack(pop)
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36, "ACPI table header");
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum) == 9, "ACPI table header");

// Table signature from its four characters, as stored little-endian.
constexpr UINT32 AcpiSignature(char a, char b, char c, char d) {
  // Going through UINT8 stops a negative char from sign-extending over the higher bytes;
  // 'F','A','C','P' gives 0x50434146.
  return static_cast<UINT32>(static_cast<UINT8>(a)) | (static_cast<UINT32>(static_cast<UINT8>(b)) << 8) |
         (static_cast<UINT32>(static_cast<UINT8>(c)) << 16) | (static_cast<UINT32>(static_cast<UINT8>(d)) << 24);
}
