// What the callback and action-request code needs from parts that are not
// built yet: the graphical setup's confirmation dialogs, and the engine's
// own HII package. Each stand-in records the request in gActionSeamLog and
// does the least its callers need; its comment says what that is.
#pragma once

#include "control_info.h"
#include "uefi/uefi.h"

// What a stand-in was asked to do, in call order.
enum ACTION_SEAM_CALL : UINT8 {
  ACTION_SEAM_CONFIRM_SAVE_AND_EXIT = 1,
  ACTION_SEAM_CONFIRM_EXIT_WITHOUT_SAVING,
  ACTION_SEAM_CONFIRM_RESET_WITHOUT_SAVING,
  ACTION_SEAM_CONFIRM_POST_REQUEST_EXIT,
};

constexpr UINT32 ACTION_SEAM_LOG_SIZE = 16;

// The last ACTION_SEAM_LOG_SIZE calls (older ones are dropped) with the page
// each was about (0 where none).
struct ACTION_SEAM_LOG {
  UINT32 Count;
  UINT8 Call[ACTION_SEAM_LOG_SIZE];
  UINT32 Page[ACTION_SEAM_LOG_SIZE];
};
extern ACTION_SEAM_LOG gActionSeamLog;
VOID ClearActionSeamLog();

// The graphical setup's confirmation dialogs ("Save & Exit Setup", "Exit
// Without Saving", "Reset Without Saving") and its exit request of a form
// callback. The graphical setup is not built: each only records the call,
// and ConfirmPostRequestExit reports EFI_UNSUPPORTED as when no page node
// matches.
VOID ConfirmSaveAndExit();
VOID ConfirmExitWithoutSaving();
VOID ConfirmResetWithoutSaving();
EFI_STATUS ConfirmPostRequestExit(UINT64 reserved);

#include "page_questions.h"
#include "question_services.h"

// The engine's own HII package list (set by the engine's start-up when it
// registers its strings; 0 until then).
extern UINT64 gSetupHiiHandle;

