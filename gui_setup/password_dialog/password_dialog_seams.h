// Seam for the password dialog: not built, so a password question opens
// nothing and the characters typed on it change nothing.
#pragma once

#include "page_model.h"

extern PAGE_NODE *gPasswordDialogPage;
PAGE_NODE *BuildPasswordDialogPage();
// The dialog for the password question of `descriptor`.
VOID ShowPasswordDialog(PAGE_ITEM_DESCRIPTOR *descriptor);
// A character or Backspace typed on a password question.
VOID PasswordDialogKey(PAGE_ITEM_DESCRIPTOR *descriptor, UINT32 code, VOID *argument);
