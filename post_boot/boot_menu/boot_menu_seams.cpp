// Seam for the graphical setup's setup entry and confirmation requests: the
// setup entry raises its hook once a driver's run; the confirmation
// requests the text setup has twins of (1 save and exit, 2 exit without
// saving, 4 previous values, 5 optimized defaults) run those, the others do
// nothing.
#include "boot_menu_seams.h"

#include "hook_table.h"
#include "hooks.h"
#include "setup_save.h"
#include "text_setup.h"

static BOOLEAN gSetupEntryBegun;

VOID BeginSetupEntry() {
  if (gSetupEntryBegun) return;
  gSetupEntryBegun = TRUE;
  CallHook(HOOK_ENTERING_SETUP, nullptr);
}

VOID ForgetSetupEntry() { gSetupEntryBegun = FALSE; }

static VOID ExitWithoutSaving(APPLICATION *application) {
  application->ExitRequested = ConfirmDiscardAndExit();
  application->PageChanged = 1;
}

VOID RunConfirmRequest(UINT16 code) {
  static const struct {
    UINT16 Code;
    VOID (*Handler)(APPLICATION *);
  } kRows[] = {
      {1, SaveAndExitWithConfirmation},
      {2, ExitWithoutSaving},
      {4, DiscardWithConfirmation},
      {5, LoadOptimizedDefaultsWithConfirmation},
  };
  if (gApplication == nullptr) return;
  for (const auto &row : kRows) {
    if (row.Code == code) row.Handler(gApplication);
  }
}
