// What the expression evaluator needs from the variable cache and the HII
// string layer beyond form_seams.h: the least of each, kept behind these
// declarations until the engine's own variable cache and string layer
// provide them under the same names (then ifr_expression_setup_values.cpp
// and ifr_expression_hii_strings.cpp go away).
#pragma once

#include "form_seams.h"
#include "uefi/protocols/unicode_collation.h"
#include "uefi/uefi.h"

// Reads `size` bytes at `offset` of variable `index` from the working cache
// (gVariableCache) into `buffer`; bytes past the cached value read as zero.
// EFI_INVALID_PARAMETER for an index out of range, a null buffer or size 0.
EFI_STATUS GetSetupValue(UINT32 index, UINT32 offset, UINT32 size, VOID *buffer, UINT8 useDefaults);
// Writes `size` bytes at `offset` of variable `index` in the working cache,
// growing the entry with zeros when it is shorter.
EFI_STATUS SetSetupValue(UINT32 index, UINT32 offset, UINT32 size, const VOID *buffer);

// Adds `text` as a new string in every language of the package list; the low
// 16 bits of the result are its id, 0xFFFF on failure.
UINT64 NewHiiStringAllLanguages(UINT64 hiiHandle, const CHAR16 *text);
// Replaces string `id` of the package list by `text` in every language.
EFI_STATUS SetHiiStringAllLanguages(UINT64 hiiHandle, UINT16 id, const CHAR16 *text);
// Unicode Collation 2, else the first version.
EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL **collation);
