// Seam for the post manager's box services and popup menu, the setup
// entry, the text-mode application and the graphical setup's requests,
// built on other branches: the message box and the popup menu are the
// text-mode ones, the setup entry raises its hook once, and the rest does
// nothing.
#include "boot_menu_seams.h"

#include "hook_table.h"
#include "hooks.h"
#include "popup_menu.h"
#include "post_popups.h"

EFI_STATUS ShowMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  return PopupMessageBox(title, message, type, result);
}

EFI_STATUS ShowPopupMenu(UINT64 hiiHandle, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM *items, UINT16 count,
                         UINT16 *selection) {
  return PopupMenu(hiiHandle, titleId, legendId, items, count, selection);
}

VOID BeginSetupEntry() {
  static BOOLEAN done;
  if (done) return;
  done = TRUE;
  CallHook(HOOK_ENTERING_SETUP, nullptr);
}


VOID RequestFullTextRedraw() {}
VOID RestoreTextSetupLayout() {}
VOID RunConfirmRequest(UINT16) {}
VOID RefreshDiskSecurityRecord(UINT16) {}
