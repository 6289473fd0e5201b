// BOARD_OPERATIONS: what the post-time library calls of the board services.
// The board fills one table and the driver hands it over at start
// (SetBoardOperations, post_boot's board_calls.h); until then the calls
// answer "not found".
#pragma once

#include "uefi/uefi.h"

struct BOARD_OPERATIONS {
  // A cached setup variable by name and GUID: a pointer into the engine's
  // working cache, not a copy.
  EFI_STATUS (*FindCachedVariable)(const CHAR16 *name, const EFI_GUID *guid, VOID **data, UINTN *size);
  // The name a disk controller's driver gives it (Component Name 2, then
  // Component Name); FALSE when none answers.
  BOOLEAN (*GetDiskControllerName)(EFI_HANDLE controller, EFI_HANDLE child, CHAR16 **name, BOOLEAN *childMatched);
  // The processor generation: 1-5, 255 when not recognised.
  UINT8 (*GetCpuGeneration)();
  // The board companion record the boot-password check reads (never null).
  const UINT8 *(*CompanionRecord)();
};
