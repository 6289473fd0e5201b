// SETUP_GUID_ENTRY: one form-set identity (GUID, class, subclass) of the
// engine's GUID list; pages refer to it by its index.
#pragma once

#include <cstddef>

#include "uefi/uefi_base.h"

struct EFI_PACKED SETUP_GUID_ENTRY {
  EFI_GUID Guid;
  UINT16 Class;
  UINT16 SubClass;
};
static_assert(sizeof(SETUP_GUID_ENTRY) == 20, "SETUP_GUID_ENTRY layout");
static_assert(offsetof(SETUP_GUID_ENTRY, Class) == 16 && offsetof(SETUP_GUID_ENTRY, SubClass) == 18,
              "SETUP_GUID_ENTRY layout");

// SETUP_GUID_LIST: a count, then Count UINT32 offsets counted from the
// list's first byte; the entries follow one another 20 bytes apart.
struct EFI_PACKED SETUP_GUID_LIST {
  UINT32 Count;
  // Followed by Count UINT32 offsets.
};
static_assert(sizeof(SETUP_GUID_LIST) == 4, "SETUP_GUID_LIST layout");
