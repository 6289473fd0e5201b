// Hand-off block (HOB) list records, as the PI specification lays them out.
#pragma once

#include "uefi/uefi_base.h"

// HobType tells which record layout follows the generic header. The values have gaps, so they
// cannot serve as a dense table index.
constexpr UINT16 EFI_HOB_TYPE_HANDOFF = 0x0001;
constexpr UINT16 EFI_HOB_TYPE_MEMORY_ALLOCATION = 0x0002;
constexpr UINT16 EFI_HOB_TYPE_RESOURCE_DESCRIPTOR = 0x0003;
constexpr UINT16 EFI_HOB_TYPE_GUID_EXTENSION = 0x0004;
constexpr UINT16 EFI_HOB_TYPE_FV = 0x0005;
constexpr UINT16 EFI_HOB_TYPE_CPU = 0x0006;
constexpr UINT16 EFI_HOB_TYPE_MEMORY_POOL = 0x0007;
constexpr UINT16 EFI_HOB_TYPE_FV2 = 0x0009;
constexpr UINT16 EFI_HOB_TYPE_UEFI_CAPSULE = 0x000B;
constexpr UINT16 EFI_HOB_TYPE_FV3 = 0x000C;
// Marks a record whose contents are to be ignored; its HobLength still leads to the next one.
constexpr UINT16 EFI_HOB_TYPE_UNUSED = 0xFFFE;
// Ends the walk; the list has no count of records.
constexpr UINT16 EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;

struct EFI_HOB_GENERIC_HEADER {
  UINT16 HobType;
  // Whole record in bytes, this header included; adding it to the record's address gives the next
  // record.
  UINT16 HobLength;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8, "HOB header layout");

// First record of the list; it describes the memory range that holds the list and the free space
// left in it.
struct EFI_HOB_HANDOFF_INFO_TABLE {
  EFI_HOB_GENERIC_HEADER Header;
  UINT32 Version;
  UINT32 BootMode;
  EFI_PHYSICAL_ADDRESS EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiEndOfHobList;
};
static_assert(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) == 56, "handoff HOB layout");

// The payload follows Name, so its size is HobLength - 24: a length of 40 leaves 16 bytes, which
// may include padding to a multiple of 8.
struct EFI_HOB_GUID_TYPE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Name;
};
static_assert(sizeof(EFI_HOB_GUID_TYPE) == 24, "GUID HOB layout");

struct EFI_HOB_UEFI_CAPSULE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
};
static_assert(sizeof(EFI_HOB_UEFI_CAPSULE) == 24, "capsule HOB layout");

// Boot modes of the handoff HOB.
constexpr UINT32 BOOT_WITH_FULL_CONFIGURATION = 0x00;
constexpr UINT32 BOOT_ON_FLASH_UPDATE = 0x12;
constexpr UINT32 BOOT_IN_RECOVERY_MODE = 0x20;

// Identifies the HOB list among the entries of the UEFI system table's configuration table.
inline constexpr EFI_GUID EFI_HOB_LIST_GUID =
    EFI_GUID_INIT(0x7739F24C, 0x93D7, 0x11D4, 0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);
