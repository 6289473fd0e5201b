// The cached orders as the setup pages change them: one priority question
// per position, whose choice becomes a whole new order, and the default
// legacy order put into the groups' boot order.
#pragma once

#include "boot_option.h"
#include "uefi/uefi.h"
#include "variable_cache_entry.h"

// A priority choice as a whole new order: *converted gets a pool copy of
// the cached order with the choice applied and *offset becomes 0.
// EFI_INVALID_PARAMETER for a position outside the order (nothing changes).
EFI_STATUS UpdateBootOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);
EFI_STATUS UpdateDriverOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);
// The same within the current legacy group's record of "LegacyDevOrder";
// *size becomes the whole variable's.
EFI_STATUS UpdateLegacyDevOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);
// The four cases of a choice at `position` of `order` (`count` numbers).
VOID ApplyOrderChoice(UINT16 *order, UINTN count, UINTN position, UINT16 choice, UINT16 placeholder,
                      BOOLEAN (*isHidden)(UINT16 number));

// Loads the default "LegacyDevOrder" into the working entry with its
// records put in the order of the stored BootOrder's legacy groups.
VOID SyncLegacyDevOrderWithBootOrder(VARIABLE_CACHE_ENTRY *working, const VARIABLE_CACHE_ENTRY *defaults);
