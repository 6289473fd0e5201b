// Stand-ins for the graphical setup's dialogs (see action_request_seams.h).
#include "action_request_seams.h"

#include "engine_utility.h"

ACTION_SEAM_LOG gActionSeamLog;
UINT64 gSetupHiiHandle;

// Appends one call to the log, dropping the oldest when it is full.
static VOID Record(UINT8 call, UINT32 page) {
  if (gActionSeamLog.Count == ACTION_SEAM_LOG_SIZE) {
    for (UINT32 i = 1; i < ACTION_SEAM_LOG_SIZE; i++) {
      gActionSeamLog.Call[i - 1] = gActionSeamLog.Call[i];
      gActionSeamLog.Page[i - 1] = gActionSeamLog.Page[i];
    }
    gActionSeamLog.Count--;
  }
  gActionSeamLog.Call[gActionSeamLog.Count] = call;
  gActionSeamLog.Page[gActionSeamLog.Count] = page;
  gActionSeamLog.Count++;
}

// Empties the log.
VOID ClearActionSeamLog() { gActionSeamLog = ACTION_SEAM_LOG{}; }

// Records the "Save & Exit Setup" confirmation.
VOID ConfirmSaveAndExit() { Record(ACTION_SEAM_CONFIRM_SAVE_AND_EXIT, 0); }

// Records the "Exit Without Saving" confirmation.
VOID ConfirmExitWithoutSaving() { Record(ACTION_SEAM_CONFIRM_EXIT_WITHOUT_SAVING, 0); }

// Records the "Reset Without Saving" confirmation.
VOID ConfirmResetWithoutSaving() { Record(ACTION_SEAM_CONFIRM_RESET_WITHOUT_SAVING, 0); }

// Records the exit request; no page node exists, hence EFI_UNSUPPORTED.
EFI_STATUS ConfirmPostRequestExit(UINT64) {
  Record(ACTION_SEAM_CONFIRM_POST_REQUEST_EXIT, 0);
  return EFI_UNSUPPORTED;
}
