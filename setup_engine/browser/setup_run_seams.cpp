// Stand-in for the graphical setup's run that the form browser and the post
// flow call, and the setup-run flags (see setup_run_seams.h).
#include "setup_run_seams.h"

#include "engine_utility.h"

BOOLEAN gSetupActive;
VOID *gTextModeApplication;
UINT8 gBootFlowPageFlag;
GRAPHICAL_SETUP_SESSION gGraphicalSetupSession;

EFI_STATUS RunGraphicalSetup() {
  CloseTimerEvent(&gPostKeyPollTimer);
  gSetupActive = TRUE;
  EFI_STATUS status = gGraphicalSetupSession != nullptr ? gGraphicalSetupSession() : EFI_SUCCESS;
  gSetupActive = FALSE;
  return status;
}
