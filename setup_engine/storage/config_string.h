// Parsing of configuration strings that drivers answer with:
// "GUID=<32 hex>&NAME=<4 hex a character>&PATH=<hex>" followed by blocks
// "&OFFSET=<hex>&WIDTH=<hex>&VALUE=<hex>". A string is checked whole before
// anything is taken from it: odd digit counts, a value wider than its WIDTH,
// a block past the varstore, an OFFSET or WIDTH that overflows, or a field
// not separated by '&' refuse it with EFI_INVALID_PARAMETER and nothing is
// written. A "&ALTCFG=" or a next "&GUID=" ends the string's own blocks.
#pragma once

#include "uefi/uefi.h"

// Checks `text` against a varstore of `storeSize` bytes; *blockCount (may be
// null) gets the number of OFFSET/WIDTH/VALUE blocks.
EFI_STATUS CheckConfigString(const CHAR16 *text, UINT64 storeSize, UINTN *blockCount);

// Writes every block of `text` into `store` at its offset. The VALUE digits
// are one little-endian number, most significant digit first. On any error
// `store` is left as it was.
EFI_STATUS ApplyConfigString(const CHAR16 *text, UINT8 *store, UINT64 storeSize);

// The value of the block of `text` at exactly `offset` and `width` into
// `out` (`width` bytes), after checking the whole string against a varstore
// of `storeSize` bytes; EFI_NOT_FOUND when no block has that place.
EFI_STATUS ReadConfigBlock(const CHAR16 *text, UINT64 storeSize, UINT64 offset, UINT64 width, UINT8 *out);

// The value of one hex digit, -1 for any other character.
INT32 ConfigHexDigit(CHAR16 ch);
// TRUE when the text at `at` starts with the ASCII `prefix`.
BOOLEAN ConfigTextStartsWith(const CHAR16 *at, const char *prefix);
