// Reading and writing a varstore that is not a UEFI variable: buffer
// varstores through HII config routing (the owner's Config Access answers),
// name/value varstores through the owner's Config Access directly; and the
// storage offset of a question op-code.
#pragma once

#include "uefi/uefi.h"
#include "variable_info.h"

// `width` bytes at `offset` of the varstore in a new pool buffer (*buffer).
// The request's or the driver's failure; EFI_NOT_FOUND when the answer
// carries no value; EFI_VOLUME_CORRUPTED when it carries a value of
// another width.
EFI_STATUS ExtractVarStoreBlock(const VARIABLE_INFO *variable, UINT8 **buffer, UINT32 offset, UINT32 width);

// Writes `size` bytes from offset 0 of the varstore. "UndiNVData" of the
// network driver is never written (EFI_SUCCESS).
EFI_STATUS RouteVarStoreBlock(const VARIABLE_INFO *variable, const UINT8 *bytes, UINT32 offset, UINT32 size);

// The page whose form set name/value varstores are looked up by
// GetIfrVariableOffset outside a shown page (set by the defaults loader).
extern UINT32 gDefaultsCurrentPage;

// Storage offset of a question op-code: its UINT16 at 10, or 0 when its
// varstore is a name/value store of the current page's form set; 0xFFFF
// for an op-code too short to hold one.
UINT16 GetIfrVariableOffset(const UINT8 *op);
