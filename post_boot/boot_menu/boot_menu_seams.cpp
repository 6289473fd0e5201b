// Seam for the graphical setup's setup entry and confirmation requests: the
// setup entry raises its hook once, and a confirmation request does nothing.
#include "boot_menu_seams.h"

#include "hook_table.h"
#include "hooks.h"

VOID BeginSetupEntry() {
  static BOOLEAN done;
  if (done) return;
  done = TRUE;
  CallHook(HOOK_ENTERING_SETUP, nullptr);
}

VOID RunConfirmRequest(UINT16) {}
