// The post-time library's calls into the board services.
#include "board_calls.h"

static const BOARD_OPERATIONS *gBoardOperations;

// What the calls answer without a board: nothing cached, no names, an
// unknown processor and a companion record of zeros.
static const UINT8 kNoCompanion[80] = {};

VOID SetBoardOperations(const BOARD_OPERATIONS *operations) { gBoardOperations = operations; }

EFI_STATUS BoardFindCachedVariable(const CHAR16 *name, const EFI_GUID *guid, VOID **data, UINTN *size) {
  if (gBoardOperations == nullptr || gBoardOperations->FindCachedVariable == nullptr) return EFI_NOT_FOUND;
  return gBoardOperations->FindCachedVariable(name, guid, data, size);
}

BOOLEAN BoardDiskControllerName(EFI_HANDLE controller, EFI_HANDLE child, CHAR16 **name, BOOLEAN *childMatched) {
  if (gBoardOperations == nullptr || gBoardOperations->GetDiskControllerName == nullptr) return FALSE;
  return gBoardOperations->GetDiskControllerName(controller, child, name, childMatched);
}

UINT8 BoardCpuGeneration() {
  if (gBoardOperations == nullptr || gBoardOperations->GetCpuGeneration == nullptr) return 255;
  return gBoardOperations->GetCpuGeneration();
}

const UINT8 *BoardCompanionRecord() {
  const UINT8 *record = nullptr;
  if (gBoardOperations != nullptr && gBoardOperations->CompanionRecord != nullptr) {
    record = gBoardOperations->CompanionRecord();
  }
  return record != nullptr ? record : kNoCompanion;
}
