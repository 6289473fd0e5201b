// Seam for the text-mode setup application, page and frame and the password
// control, not built: the control callbacks do nothing, the password class
// cannot be created, and with no application the current page has no flags,
// no open edit, and a control is always found where it was.
#include "question_controls.h"

VOID MenuCallback(VOID *, OBJECT *, VOID *) {}
VOID SubmenuCallback(VOID *, OBJECT *, VOID *) {}
VOID ControlValueCallback(VOID *, OBJECT *, VOID *) {}
VOID PasswordControlCallback(VOID *, OBJECT *, VOID *) {}

static EFI_STATUS PasswordCreate(OBJECT **) { return EFI_UNSUPPORTED; }
CONTROL_METHODS gPasswordMethods = {
    {PasswordCreate, nullptr, nullptr, nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr, nullptr, nullptr,
};


BOOLEAN CurrentPageHasActiveControl() { return FALSE; }
UINT32 CurrentPageFlags() { return 0; }
