// Seam for the search: not built; its query text is what the search box
// reads and writes.
#pragma once

#include "uefi/uefi.h"

constexpr UINT32 kSearchTextChars = 33;  // 32 characters and the terminator
extern CHAR16 gSearchText[kSearchTextChars];
