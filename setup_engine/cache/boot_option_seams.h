// The boot manager's option lists and order conversions, which the cache,
// the defaults and the save use. The boot manager is not part of this build
// yet: the lists stay empty until something fills them (tests do), the
// placeholders are 0xFFFF, and the order conversions of a priority choice
// answer EFI_UNSUPPORTED, so the chosen bytes are cached as they are.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/uefi.h"
#include "variable_cache_entry.h"

constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;

struct LEGACY_DEVICE_ENTRY {
  UINT16 BbsIndex;
  CHAR16 Name[51];
};

struct BOOT_OPTION {
  UINT16 Number;
  UINT32 Attributes;
  CHAR16 *Description;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;
  UINT8 *OptionalData;
  UINT64 OptionalDataSize;
  UINT64 LegacyRecordOffset;
  UINT16 DeviceCount;
  LEGACY_DEVICE_ENTRY *Devices;
};

extern BOOT_OPTION *gBootOptions;
extern UINT64 gBootOptionCount;
extern BOOT_OPTION *gDriverOptions;
extern UINT64 gDriverOptionCount;
extern UINT16 gBootPlaceholder;
extern UINT16 gDriverPlaceholder;
// The option that variable 15 selects (null: none).
extern BOOT_OPTION *gSelectedBootOption;

BOOT_OPTION *FindBootOption(UINT16 number);
BOOT_OPTION *FindDriverOption(UINT16 number);

// A priority choice as a whole new order (*converted, *offset := 0).
EFI_STATUS UpdateBootOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);
EFI_STATUS UpdateDriverOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);
EFI_STATUS UpdateLegacyDevOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);

// Puts the default legacy order into the working entry in the groups' boot
// order; the stand-in copies the default value when the sizes agree.
VOID SyncLegacyDevOrderWithBootOrder(VARIABLE_CACHE_ENTRY *working, const VARIABLE_CACHE_ENTRY *defaults);
