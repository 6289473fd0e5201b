// Seam for the graphical setup's setup entry and confirmation requests: the
// setup entry raises its hook once a driver's run, and a confirmation
// request does nothing.
#include "boot_menu_seams.h"

#include "hook_table.h"
#include "hooks.h"

static BOOLEAN gSetupEntryBegun;

VOID BeginSetupEntry() {
  if (gSetupEntryBegun) return;
  gSetupEntryBegun = TRUE;
  CallHook(HOOK_ENTERING_SETUP, nullptr);
}

VOID ForgetSetupEntry() { gSetupEntryBegun = FALSE; }

VOID RunConfirmRequest(UINT16) {}
