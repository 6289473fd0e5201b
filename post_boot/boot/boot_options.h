// The boot manager's option lists: enumeration of Boot#### and Driver####,
// the rebuilt BootOrder and DriverOrder, the entry view in which a legacy
// group counts as its devices, and the size text of a boot device.
#pragma once

#include "boot_option.h"
#include "uefi/uefi.h"

// Variable indexes of the orders in the variable cache.
constexpr UINT32 VARIABLE_INDEX_BOOT_ORDER_CACHE = 7;
constexpr UINT32 VARIABLE_INDEX_LEGACY_ORDER_CACHE = 8;
constexpr UINT32 VARIABLE_INDEX_DRIVER_ORDER_CACHE = 23;

inline constexpr EFI_GUID BOOT_MANAGER_VARIABLE_GUID =
    EFI_GUID_INIT(0xB4909CF3, 0x7B93, 0x4751, 0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2);
inline constexpr EFI_GUID DRIVER_MANAGER_VARIABLE_GUID =
    EFI_GUID_INIT(0xC0B4FB05, 0x15E5, 0x4588, 0x9F, 0xE9, 0xB3, 0xD3, 0x9C, 0x06, 0x77, 0x15);
inline constexpr EFI_GUID BOOT_NOW_COUNT_VARIABLE_GUID =
    EFI_GUID_INIT(0x052E6EB0, 0xF240, 0x42C5, 0x83, 0x09, 0x45, 0x87, 0x45, 0x45, 0xC6, 0xB4);
inline constexpr EFI_GUID BOOT_FLOW_VARIABLE_GUID =
    EFI_GUID_INIT(0xEF152FB4, 0x7B2F, 0x427D, 0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64);
constexpr UINT32 BOOT_FLOW_BOOT_REMOVABLE = 7;

// A boot-flow variable ("BootFlow", "TPMBootFlow"): a UINT32 of exactly 4
// bytes; missing, or of any other size, it reads as 0 (a normal boot).
UINT32 ReadBootFlowVariable(const CHAR16 *name, const EFI_GUID *guid);

// When non-zero, hidden options stay out of the entry view and the priority
// lists and go behind the others in the orders.
extern UINT8 gHideHiddenOptions;

// ---- A stored EFI_LOAD_OPTION, checked (load_option.cpp) ----

// The parts of a load option, pointing into the variable's bytes.
struct LOAD_OPTION_VIEW {
  UINT32 Attributes;
  const UINT8 *Description;  // UCS-2, unaligned, DescriptionChars characters and a zero
  UINTN DescriptionChars;
  const UINT8 *FilePathList;
  UINT16 FilePathListLength;
  const UINT8 *OptionalData;  // null when nothing follows the paths
  UINTN OptionalDataSize;
};
// Checks a load option as another program may have written it: the
// description ends inside the data, the path list fits, and its nodes are
// each at least 4 bytes, lie inside the list and end with an end node that
// closes it. EFI_INVALID_PARAMETER (view untouched) for anything else.
EFI_STATUS ParseLoadOption(const UINT8 *data, UINTN size, LOAD_OPTION_VIEW *view);
// A boot option's record from its variable bytes (owned copies); the size
// text is not applied. EFI_INVALID_PARAMETER for a malformed option.
EFI_STATUS FillBootOptionRecord(UINT16 number, const UINT8 *data, UINTN size, BOOT_OPTION *option);
// Frees what a record owns and zeroes it.
VOID FreeBootOptionRecord(BOOT_OPTION *option);
// Bytes of the first device path of a path list that holds `listSize` bytes
// (end node included); 0 when no end node closes it inside the list.
UINTN FirstDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *path, UINTN listSize);
// TRUE when the path begins with a BBS node (a legacy group); *type gets its
// BBS device type.
BOOLEAN IsLegacyGroupPath(const EFI_DEVICE_PATH_PROTOCOL *path, UINT16 *type);

// ---- Enumeration and orders (boot_options.cpp) ----

EFI_STATUS EnumerateLoadOptions();
// Writes every cached variable, the options and the orders without asking.
// EFI_DEVICE_ERROR when a no-submit check refused or a write failed (the
// engine's save tells them apart only by its message), EFI_NOT_READY
// without a cache.
EFI_STATUS SaveAllSetupChanges();
// Frees both lists (a later enumeration starts them afresh).
VOID FreeLoadOptions();
const CHAR16 *GetBootOptionName(const BOOT_OPTION *option);
VOID RebuildBootOrder();
VOID RebuildDriverOrder();
VOID MoveHiddenOptionsBack(BOOLEAN driverList, UINT16 *order, UINTN count);

// ---- Entry view (boot_entry_view.cpp) ----

UINT16 GetBootEntryCount();
const CHAR16 *GetBootOptionNameByIndex(UINTN entry, BOOLEAN ordered);
BOOLEAN IsBootOptionDisabledByIndex(UINTN entry, BOOLEAN ordered, BOOLEAN useOrder);
BOOLEAN IsBootOptionDisabled(const BOOT_OPTION *option, BOOLEAN useOrder);
// The option that holds entry `entry` of the view, and the device of a
// legacy group (*device 0 for any other option); null when there is none.
BOOT_OPTION *FindBootEntry(UINTN entry, BOOLEAN ordered, UINTN *device);

// ---- Size text (boot_size_text.cpp) ----

// " (%dMB) " of the whole disk behind a sized boot device; null when the
// path has no such device or its medium is absent.
CHAR16 *GetBootDeviceSizeText(const EFI_DEVICE_PATH_PROTOCOL *path);
CHAR16 *GetDeviceSizeText(const EFI_DEVICE_PATH_PROTOCOL *path);
