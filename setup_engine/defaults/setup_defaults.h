// The defaults caches: stored values, the control defaults written over
// them and the "StdDefaults" / "MfgDefaults" images, then the default
// boot, driver and legacy device orders.
#pragma once

#include "nvar_store.h"
#include "page_info.h"
#include "uefi/uefi.h"
#include "variable_cache_entry.h"

inline constexpr EFI_GUID DEFAULT_BOOT_ORDER_GUID =
    EFI_GUID_INIT(0x45CF35F6, 0x0D6E, 0x4D04, 0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53);
inline constexpr EFI_GUID DEFAULT_DRIVER_ORDER_GUID =
    EFI_GUID_INIT(0xDE788BED, 0xB6E2, 0x4290, 0xBD, 0xC8, 0x2A, 0xBB, 0x65, 0xD6, 0x21, 0x78);
inline constexpr EFI_GUID DEFAULT_LEGACY_DEV_ORDER_GUID =
    EFI_GUID_INIT(0x3C4EAD08, 0x45AE, 0x4315, 0x8D, 0x15, 0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69);
inline constexpr EFI_GUID LEGACY_DEV_ORDER_GUID =
    EFI_GUID_INIT(0xA56074DB, 0x65FE, 0x45F7, 0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52);

EFI_STATUS BuildDefaultsCaches();
// One variable of an image into a defaults entry; the two stored passwords
// of the password record are kept.
VOID ReadDefaultsImageVariable(UINT32 index, const NVRAM_STORE_INFO *store, VARIABLE_CACHE_ENTRY *entry);
// Control defaults of one page into both defaults caches (and into the
// working cache for variables above `firstNewIndex`).
EFI_STATUS ApplyPageControlDefaults(PAGE_INFO *page, UINT32 firstNewIndex);
// The default legacy groups in the group order of the current
// LegacyDevOrder; null when they cannot be matched.
UINT8 *MatchDefaultLegacyDevOrder(const UINT8 *image, UINT64 size);
BOOLEAN IsUsbDevicePath(EFI_HANDLE handle);
