// Seam for the post manager's box services and the boot-option records,
// built on other branches: the message box is the text-mode box itself.
#include "boot_menu_seams.h"

#include "post_popups.h"

EFI_STATUS ShowMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  return PopupMessageBox(title, message, type, result);
}
