// Seam for the post manager's box services, the setup entry, the text-mode
// application and the graphical setup's requests, built on other branches:
// the message box is the text-mode box, the setup entry raises its hook
// once, and the rest does nothing.
#include "boot_menu_seams.h"

#include "hook_table.h"
#include "hooks.h"
#include "post_popups.h"

EFI_STATUS ShowMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  return PopupMessageBox(title, message, type, result);
}

VOID BeginSetupEntry() {
  static BOOLEAN done;
  if (done) return;
  done = TRUE;
  CallHook(HOOK_ENTERING_SETUP, nullptr);
}

UINT8 gStayInSetup;

VOID RequestFullTextRedraw() {}
VOID RestoreTextSetupLayout() {}
VOID RunConfirmRequest(UINT16) {}
VOID RefreshDiskSecurityRecord(UINT16) {}
