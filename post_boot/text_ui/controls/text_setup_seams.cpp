// Seam for the text-mode setup application, page and frame and the password
// control, not built: the control callbacks do nothing, the password class
// cannot be created, and no application runs, so there is no current page
// with flags or an open edit.
#include "question_controls.h"

VOID MenuCallback(VOID *, OBJECT *, VOID *) {}
VOID SubmenuCallback(VOID *, OBJECT *, VOID *) {}
VOID ControlValueCallback(VOID *, OBJECT *, VOID *) {}
VOID PasswordControlCallback(VOID *, OBJECT *, VOID *) {}

static EFI_STATUS PasswordCreate(OBJECT **) { return EFI_UNSUPPORTED; }
CONTROL_METHODS gPasswordMethods = {
    {PasswordCreate, nullptr, nullptr, nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr, nullptr, nullptr,
};


BOOLEAN IsTextSetupRunning() { return FALSE; }
BOOLEAN CurrentPageHasActiveControl() { return FALSE; }
UINT32 CurrentPageFlags() { return 0; }
