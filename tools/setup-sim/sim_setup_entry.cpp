// setup-sim's setup session at post time (see sim_setup_entry.h).
#include "sim_setup_entry.h"

#include "boot_manager_actions.h"
#include "boot_menu.h"
#include "confirm_requests.h"
#include "boot_options.h"
#include "boot_priority_options.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "post_flow.h"
#include "setup_engine.h"
#include "session.h"
#include "sim_setup_ui.h"
#include "startup.h"
#include "uefi/hii/ifr.h"
#include "variable_cache.h"
#include "varstore_routing.h"

bool gSimTextSetupAtPost = false;

VOID SimBuildPriorityQuestions() {
  // Without the post flow the boot manager has not listed the options yet.
  if (gBootOptionCount == 0 && gDriverOptionCount == 0) {
    EFI_STATUS status = EnumerateLoadOptions();
    if (EFI_ERROR(status)) ReportEngineFailure("boot option enumeration", status);
  }
  BuildPriorityQuestions();
}

EFI_STATUS SimRunSetupSession(SimSetupOutcome *outcome) {
  *outcome = SimSetupOutcome::kLeft;
  if (gPostState == 6) {
    // The boot menu asked for at post comes first; a boot that starts an
    // operating system never returns, and after boots that failed (or
    // "Enter Setup") the session goes on into setup.
    gSetupRequested = 0;
    EFI_STATUS status = ShowBootMenuAtPost();
    if (EFI_ERROR(status)) ReportEngineFailure("boot menu at post", status);
    gSetupRequested = 1;
  }
  gPostState = 5;
  if (!gSimTextSetupAtPost) {
    // The driver's graphical setup, on the forms its first entry parses.
    return gGuiSetupOperations.RunGraphicalSetup();
  }
  GuiSetup().BeginSetupEntry();
  bool saved = false;
  EFI_STATUS status = RunSetupUi(&saved);
  if (saved) *outcome = SimSetupOutcome::kSaved;
  return status;
}
