// What the expression evaluator needs from the variable cache beyond
// form_seams.h: the least of it, kept behind these declarations until the
// engine's own variable cache provides them under the same names (then
// ifr_expression_setup_values.cpp goes away).
#pragma once

#include "form_seams.h"
#include "hii_strings.h"
#include "uefi/protocols/unicode_collation.h"
#include "uefi/uefi.h"

// Reads `size` bytes at `offset` of variable `index` from the working cache
// (gVariableCache) into `buffer`; bytes past the cached value read as zero.
// EFI_INVALID_PARAMETER for an index out of range, a null buffer or size 0.
EFI_STATUS GetSetupValue(UINT32 index, UINT32 offset, UINT32 size, VOID *buffer, UINT8 useDefaults);
// Writes `size` bytes at `offset` of variable `index` in the working cache,
// growing the entry with zeros when it is shorter.
EFI_STATUS SetSetupValue(UINT32 index, UINT32 offset, UINT32 size, const VOID *buffer);
