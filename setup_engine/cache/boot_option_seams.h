// The boot manager's option lists and order conversions, which the cache,
// the defaults and the save use. The boot manager is not part of this build
// yet: the lists stay empty until something fills them (tests do), the
// placeholders are 0xFFFF, and the order conversions of a priority choice
// answer EFI_UNSUPPORTED, so the chosen bytes are cached as they are.
#pragma once

#include "boot_option.h"
#include "uefi/uefi.h"
#include "variable_cache_entry.h"

// A priority choice as a whole new order (*converted, *offset := 0).
EFI_STATUS UpdateBootOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);
EFI_STATUS UpdateDriverOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);
EFI_STATUS UpdateLegacyDevOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);

// Puts the default legacy order into the working entry in the groups' boot
// order; the stand-in copies the default value when the sizes agree.
VOID SyncLegacyDevOrderWithBootOrder(VARIABLE_CACHE_ENTRY *working, const VARIABLE_CACHE_ENTRY *defaults);
