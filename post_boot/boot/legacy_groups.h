// Legacy (BBS) boot groups: each legacy boot option stands for the devices
// of one BBS type, ordered by its record in "LegacyDevOrder"; before a
// legacy boot the order becomes the priorities of the BBS table.
#pragma once

#include "boot_option.h"
#include "uefi/protocols/legacy_bios.h"
#include "uefi/uefi.h"

inline constexpr EFI_GUID LEGACY_DEV_ORDER_GUID =
    EFI_GUID_INIT(0xA56074DB, 0x65FE, 0x45F7, 0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52);
// Vendor GUID of "DisabledDevs".
inline constexpr EFI_GUID DISABLED_DEVS_GUID =
    EFI_GUID_INIT(0xB4909CF3, 0x7B93, 0x4751, 0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2);
inline constexpr EFI_GUID LEGACY_ORDER_CHANGED_EVENT_GUID =
    EFI_GUID_INIT(0x1B6BC809, 0xC986, 0x4937, 0x93, 0x4F, 0x1E, 0xA5, 0x86, 0x22, 0xFE, 0x50);

extern EFI_LEGACY_BIOS_PROTOCOL *gLegacyBios;

// The BBS and HDD tables of the compatibility support module.
struct BBS_INFO {
  UINT16 HddCount;
  HDD_INFO *HddInfo;
  UINT16 BbsCount;
  BBS_TABLE *BbsTable;
};

EFI_STATUS LocateLegacyBios();
EFI_STATUS GetBbsInfo(BBS_INFO *info);
VOID RebuildLegacyGroups();
BOOLEAN LegacyRecordMatchesOption(const BOOT_OPTION *option, const UINT8 *record, EFI_HANDLE handle);
BOOLEAN IsBbsDeviceInDisabledDevs(const BBS_TABLE *entry);
CHAR16 *GetLegacyDiskName(EFI_HANDLE handle, UINT16 bbsIndex, const HDD_INFO *hddInfo, UINT16 hddCount);
VOID SelectLegacyGroupByIndex(UINTN n);
const CHAR16 *GetLegacyGroupCurrentName(const BOOT_OPTION *group);
BOOLEAN IsLegacyDeviceDisabled(const BOOT_OPTION *group, UINTN device, BOOLEAN useOrder);

// The device index next to a legacy device order question's position: the
// one above (upwards) or below it, or its own when it is disabled or the
// last enabled one. EFI_NOT_FOUND when the position is outside the group.
struct CONTROL_INFO;
EFI_STATUS GetLegacyDevOrderNeighbour(const CONTROL_INFO *control, BOOLEAN upwards, UINT16 *value);

// Priorities before a legacy boot: the groups of `order`, `count` numbers,
// in turn (null: only `option` is prioritised).
EFI_STATUS SetBbsPrioritiesForBoot(const BOOT_OPTION *option, const UINT16 *order, UINTN count);
EFI_STATUS PrioritizeLegacyDevice(const BOOT_OPTION *group, UINTN device);
EFI_STATUS AssignPrioritiesInBootOrder(UINT16 firstPriority);
VOID AssignGroupPriorities(const BBS_INFO *info, UINT16 *counter, const BOOT_OPTION *group);

// ---- Record reading, checked (legacy_records.cpp) ----

// The record at `offset` of a "LegacyDevOrder" image: TRUE when its header
// and its `2 + 2 x n` length lie inside `size` with n at least 1; *count
// gets n.
BOOLEAN LegacyRecordAt(const UINT8 *image, UINTN size, UINTN offset, UINTN *count);
// The BBS entry of an index (low byte), or null when it is past the table.
BBS_TABLE *BbsEntryOf(const BBS_INFO *info, UINT16 index);
EFI_HANDLE BbsEntryHandle(const BBS_TABLE *entry);
