// BOOT_OPTION: one boot (Boot####) or driver (Driver####) option as the boot
// manager keeps it in memory, with the device list of a legacy (BBS) group;
// the option lists and the numbers that stand for "Disabled" in a cached
// order.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/uefi.h"

constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;
// The category bits: an application is chosen from a menu or by a hotkey,
// never booted by the normal boot sequence.
constexpr UINT32 LOAD_OPTION_CATEGORY = 0x00001F00;
constexpr UINT32 LOAD_OPTION_CATEGORY_APP = 0x00000100;

// One device of a legacy group: its BBS table index and shown name.
struct LEGACY_DEVICE_ENTRY {
  UINT16 BbsIndex;
  CHAR16 Name[51];
};

struct BOOT_OPTION {
  UINT16 Number;
  UINT32 Attributes;
  CHAR16 *Description;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;  // the whole file-path list
  UINT8 *OptionalData;
  UINT64 OptionalDataSize;
  UINT64 LegacyRecordOffset;  // of its record in "LegacyDevOrder" (groups only)
  UINT16 DeviceCount;
  LEGACY_DEVICE_ENTRY *Devices;
};

// "LegacyDevOrder" records: UINT32 BBS type, UINT16 length (2 + 2 x n), n
// UINT16 indexes; a non-zero high byte marks an index that is not booted.
constexpr UINT32 LEGACY_DEV_ORDER_HEADER_SIZE = 6;
constexpr UINT16 LEGACY_DEV_DISABLED_MASK = 0xFF00;

extern BOOT_OPTION *gBootOptions;
extern UINT64 gBootOptionCount;
extern BOOT_OPTION *gDriverOptions;
extern UINT64 gDriverOptionCount;
extern UINT16 gBootPlaceholder;
extern UINT16 gDriverPlaceholder;
// The option that variable 15 selects: the legacy group shown on the legacy
// device order page (null: none).
extern BOOT_OPTION *gSelectedBootOption;

BOOT_OPTION *FindBootOption(UINT16 number);
BOOT_OPTION *FindDriverOption(UINT16 number);
