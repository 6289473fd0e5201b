// Inconsistent-if and no-submit-if checks (see control_checks.h).
#include "control_checks.h"

#include <cstring>

#include "action_request_seams.h"
#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_seams.h"
#include "form_tables.h"
#include "post_flow_seams.h"
#include "uefi/hii/ifr.h"

namespace {

// Message box type of the check messages.
constexpr UINT8 CHECK_MESSAGE_BOX_TYPE = 1;

// Member 4 of the post manager: a message box (title, message, type,
// result; null result: none wanted).
constexpr UINTN kPostManagerMessageBox = 4;
typedef EFI_STATUS(EFIAPI *POST_MANAGER_MESSAGE_BOX)(const CHAR16 *title, const CHAR16 *message, UINT8 type,
                                                     UINT8 *result);

// The installed post manager's message box, the graphical setup's own
// while it runs; EFI_NOT_FOUND without the protocol.
EFI_STATUS ShowPostManagerBox(const CHAR16 *title, const CHAR16 *message, UINT8 type) {
  auto box = InstalledPostManagerMemberAs<POST_MANAGER_MESSAGE_BOX>(kPostManagerMessageBox);
  if (box == nullptr) return EFI_NOT_FOUND;
  return box(title, message, type, nullptr);
}

// The engine keeps HII handles as 64-bit numbers.
EFI_HII_HANDLE HiiHandleOf(UINT64 handle) { return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(handle)); }

// Shows the failing record's error string (16-bit at byte 2 of its
// condition op-code) under the engine's title string `titleId`. TRUE when
// the box was shown.
BOOLEAN ShowCheckMessage(const CONTROL_INFO *record, UINT16 titleId) {
  const UINT8 *condition = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(record->Condition));
  EFI_STRING_ID errorId = 0;
  if (condition != nullptr && (condition[1] & EFI_IFR_LENGTH_MASK) >= 4) {
    memcpy(&errorId, condition + 2, sizeof(errorId));
  }
  CHAR16 *title = LoadHiiString(HiiHandleOf(gSetupHiiHandle), titleId, nullptr);
  CHAR16 *message = LoadHiiString(HiiHandleOf(record->HiiHandle), errorId, nullptr);
  EFI_STATUS status = ShowPostManagerBox(title, message, CHECK_MESSAGE_BOX_TYPE);
  FreePoolAndClear(&title);
  FreePoolAndClear(&message);
  return EFI_ERROR(status) ? FALSE : TRUE;
}

// The first record of `type` on the page whose state is `failing`; null
// when none fails.
const CONTROL_INFO *FirstFailing(const PAGE_INFO *page, UINT16 type, UINT8 failing) {
  for (UINT32 i = 0; i < page->ControlCount; i++) {
    const CONTROL_INFO *control = GetPageControl(page, i);
    if (control != nullptr && (control->Type & CONTROL_TYPE_MASK) == type &&
        EvaluateControlCondition(control) == failing) {
      return control;
    }
  }
  return nullptr;
}

}  // namespace

// The first failing inconsistent-if record of the page shows its message.
BOOLEAN CheckInconsistentIf(UINT32 pageNumber) {
  PAGE_INFO *page = nullptr;
  if (EFI_ERROR(GetPageRecord(pageNumber, &page))) {
    return FALSE;
  }
  const CONTROL_INFO *record = FirstFailing(page, CONTROL_TYPE_INCONSISTENT_IF, COND_INCONSISTENT);
  return record != nullptr ? ShowCheckMessage(record, STR_INCONSISTENCY_ERROR) : FALSE;
}

// The first failing no-submit-if record of any page shows its message.
BOOLEAN CheckNoSubmitIf() {
  UINT32 count = FinishedPageCount();
  for (UINT32 number = 0; number < count; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page)) || page->HiiHandle == 0) {
      continue;
    }
    const CONTROL_INFO *record = FirstFailing(page, CONTROL_TYPE_NO_SUBMIT_IF, COND_NO_SUBMIT);
    if (record != nullptr) {
      return ShowCheckMessage(record, STR_SUBMIT_ERROR);
    }
  }
  return FALSE;
}
