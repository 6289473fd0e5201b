// The confirmation requests of the exit-request lists (see
// confirm_requests.h).
#include "confirm_requests.h"

#include "setup_save.h"
#include "text_setup.h"

namespace {

// Runs a numbered confirmation request by looking up its handler in a table and calling it on
// gApplication, or passes the number to the graphical setup when there is no application.
VOID ExitWithoutSaving(APPLICATION *application) {
  application->ExitRequested = ConfirmDiscardAndExit();
  application->PageChanged = 1;
}

}  // namespace

VOID RunConfirmRequest(UINT16 code) {
  static const struct {
    UINT16 Code;
    VOID (*Handler)(APPLICATION *);
  } kTextSetupRows[] = {
      {1, SaveAndExitWithConfirmation},
      {2, ExitWithoutSaving},
      {4, DiscardWithConfirmation},
      {5, LoadOptimizedDefaultsWithConfirmation},
  };
  if (gApplication == nullptr) {
    GuiSetup().RunConfirmRequest(code);
    return;
  }
  for (const auto &row : kTextSetupRows) {
    // Code 3 has no row, so it runs through the loop without a call.
    if (row.Code == code) row.Handler(gApplication);
  }
}
