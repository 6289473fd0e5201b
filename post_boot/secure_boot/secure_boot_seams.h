// What the secure-boot unit calls of the board services.
#pragma once

#include "uefi/uefi.h"

// The setup-utility protocol's member 4: the engine's cached copy of a
// variable (a pointer into the cache, not a copy) and its size.
EFI_STATUS FindCachedVariable(const CHAR16 *name, const EFI_GUID *guid, VOID **data, UINTN *size);
