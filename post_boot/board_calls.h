// What the post-time library calls of the board services, through the
// table the driver hands over at start (board_operations.h).
#pragma once

#include "board_operations.h"
#include "uefi/uefi.h"

// Null puts back the answers of a board that is not there.
VOID SetBoardOperations(const BOARD_OPERATIONS *operations);

EFI_STATUS BoardFindCachedVariable(const CHAR16 *name, const EFI_GUID *guid, VOID **data, UINTN *size);
BOOLEAN BoardDiskControllerName(EFI_HANDLE controller, EFI_HANDLE child, CHAR16 **name, BOOLEAN *childMatched);
UINT8 BoardCpuGeneration();
// The companion record of the boot-password check; an all-zero record when
// the board has none.
const UINT8 *BoardCompanionRecord();
