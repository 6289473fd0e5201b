// Seam for the password dialog (see password_dialog_seams.h).
#include "password_dialog_seams.h"

PAGE_NODE *gPasswordDialogPage;

PAGE_NODE *BuildPasswordDialogPage() { return nullptr; }

VOID ShowPasswordDialog(PAGE_ITEM_DESCRIPTOR *) {}

VOID PasswordDialogKey(PAGE_ITEM_DESCRIPTOR *, UINT32, VOID *) {}
