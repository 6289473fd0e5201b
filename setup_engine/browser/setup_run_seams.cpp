// Stand-ins for the post flow's and the graphical setup's members that the
// form browser calls (see setup_run_seams.h).
#include "setup_run_seams.h"

#include "engine_utility.h"

BOOLEAN gSetupActive;
VOID *gTextModeApplication;
UINT8 gBootFlowPageFlag;
GRAPHICAL_SETUP_SESSION gGraphicalSetupSession;
UINT32 gTitleStringUpdates;

EFI_STATUS RunGraphicalSetup() {
  CloseTimerEvent(&gPostKeyPollTimer);
  gSetupActive = TRUE;
  EFI_STATUS status = gGraphicalSetupSession != nullptr ? gGraphicalSetupSession() : EFI_SUCCESS;
  gSetupActive = FALSE;
  return status;
}

VOID UpdateTitleStringsAllLanguages() { gTitleStringUpdates++; }
