// Reading and writing a varstore that is not a UEFI variable: buffer
// varstores through HII config routing (the owner's Config Access answers),
// name/value varstores through the owner's Config Access directly; and the
// storage offset of a question op-code.
#pragma once

#include "uefi/uefi.h"
#include "variable_info.h"

// "GUID=<guid>&NAME=<name>&PATH=<driver's device path>" of a varstore in a
// new pool string (*header) with room for `extra` more characters; *end
// points at its terminating zero.
EFI_STATUS BuildVarStoreConfigHeader(const VARIABLE_INFO *variable, UINTN extra, CHAR16 **header, CHAR16 **end);

// `width` bytes at `offset` of the varstore in a new pool buffer (*buffer).
// The request's or the driver's failure; EFI_NOT_FOUND when the answer
// carries no value for that place; EFI_VOLUME_CORRUPTED when the answer is
// malformed anywhere (config_string.h) or its value is wider.
EFI_STATUS ExtractVarStoreBlock(const VARIABLE_INFO *variable, UINT8 **buffer, UINT32 offset, UINT32 width);

// Writes `size` bytes from offset 0 of the varstore. "UndiNVData" of the
// network driver is never written (EFI_SUCCESS).
EFI_STATUS RouteVarStoreBlock(const VARIABLE_INFO *variable, const UINT8 *bytes, UINT32 offset, UINT32 size);

// The page whose form set name/value varstores GetIfrVariableOffset looks
// up for an op-code outside every loaded package (set by the defaults
// loader).
extern UINT32 gDefaultsCurrentPage;

// Storage offset of a question op-code: its UINT16 at 10, or 0 when its
// varstore is a name/value store of the form set that holds it; 0xFFFF
// for an op-code too short to hold one.
UINT16 GetIfrVariableOffset(const UINT8 *op);

// A loose shape check of a configuration text: "GUID=" first, then
// "&NAME=" and "&PATH=" in that order, and for a buffer store "&OFFSET=",
// "&WIDTH=" and "&VALUE=" after them; EFI_NOT_FOUND when one is missing.
EFI_STATUS ValidateConfigString(const CHAR16 *text, BOOLEAN nameValue);
// The hex digits at `hex` (one little-endian number) in a new pool buffer.
EFI_STATUS DecodeConfigNumber(UINT8 **buffer, const CHAR16 *hex);
// A name/value store's value of `size` bytes: a number up to 8 bytes, else
// a string of four digits a character, in a new pool buffer of at least
// `size` bytes.
EFI_STATUS DecodeNameValueValue(UINT8 **buffer, const CHAR16 *hex, UINTN size);
