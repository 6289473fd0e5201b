// VARIABLE_CACHE_ENTRY: one cached varstore, indexed by variable index. An
// entry with Size 0 is not cached. The buffer is pool memory owned by the
// entry.
#pragma once

#include "uefi/uefi_base.h"

struct VARIABLE_CACHE_ENTRY {
  UINT8 *Buffer;
  UINT64 Size;
};
static_assert(sizeof(VARIABLE_CACHE_ENTRY) == 16, "VARIABLE_CACHE_ENTRY layout");
