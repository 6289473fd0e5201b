// Question storage: which varstores are UEFI variables, the storage width
// of a question op-code, the suppress-if value of an option, and the
// refresh of a question's cached value from its storage.
#pragma once

#include "control_info.h"
#include "uefi/uefi.h"
#include "variable_info.h"

// TRUE when a variable is read and written with the variable services
// rather than HII config routing.
BOOLEAN IsNvramVariable(UINT32 index, const VARIABLE_INFO *variable);

// Storage width of a question op-code in bytes (0 for others). `length` is
// the op-code's length, so nothing past it is read.
UINT16 GetIfrStorageWidth(const UINT8 *op, UINT32 length);

// Value compared by the first EQ_ID_VAL inside the innermost SUPPRESS_IF
// that is still open at `position`, walking from `op` (a SUPPRESS_IF) over
// at most `available` bytes; 0xFFFF when there is none.
UINT16 GetSuppressIfValue(const UINT8 *op, const UINT8 *position, UINTN available);

// Entry width x the maximum entry count of an ordered-list op-code (the
// entry width from its first option's type); 0 for other op-codes.
UINT16 OrderedListLength(const UINT8 *op);

// Width of a control's value by its type (0 for types without one).
UINT16 GetControlValueWidth(const CONTROL_INFO *control);

// Re-reads a question's bytes from its storage (variable services or
// config routing) and puts them into the working cache when they differ;
// when they are equal, an interactive question gets its retrieve callback.
// Nothing stored: EFI_SUCCESS. EFI_UNSUPPORTED for controls without a
// refreshable value.
// gRefreshedControlCount counts the refreshes asked for.
extern UINT32 gRefreshedControlCount;
EFI_STATUS RefreshControlFromStorage(const CONTROL_INFO *control);
