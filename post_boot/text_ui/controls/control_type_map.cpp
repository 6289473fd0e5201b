// Which control class shows which control type, and the callback and cookie
// a frame gives each control it adds.
#include "question_controls.h"

// Ties each control type to its method table, callback and callback cookie. The cookies exist
// twice: constant load-time values, and working copies whose addresses the table hands out.
// ResetControlCallbackData restores those copies in place, so the table's pointers stay valid.
constexpr CONTROL_CALLBACK_DATA kMenuCallbackAtLoad = {8, 12, 0, 0, 0, 0, nullptr};
constexpr CONTROL_CALLBACK_DATA kSubmenuCallbackAtLoad = {1, 12, 0, 0, 0, 0, nullptr};
constexpr CONTROL_CALLBACK_DATA kPasswordCallbackAtLoad = {7, 40, 0, 0, 0, 0, nullptr};
CONTROL_CALLBACK_DATA gMenuCallbackData = kMenuCallbackAtLoad;
CONTROL_CALLBACK_DATA gSubmenuCallbackData = kSubmenuCallbackAtLoad;
CONTROL_CALLBACK_DATA gPasswordCallbackData = kPasswordCallbackAtLoad;

VOID ResetControlCallbackData() {
  gMenuCallbackData = kMenuCallbackAtLoad;
  gSubmenuCallbackData = kSubmenuCallbackAtLoad;
  gPasswordCallbackData = kPasswordCallbackAtLoad;
}

// Gives labels, actions and reset buttons a callback that can be called but does nothing.
VOID IgnoreControlCallback(VOID *, OBJECT *, VOID *) {}

// The third column is 1 exactly where a callback follows. Checkboxes use the popup selection
// methods, and five value types share gPopupStringCallbackData, which the reset above leaves
// alone. The zero row ends the table, so new rows go before it.
const CONTROL_TYPE_MAP_ROW gControlTypeMap[] = {
    {CONTROL_TYPE_MENU, &gMenuMethods, 1, MenuCallback, &gMenuCallbackData},
    {CONTROL_TYPE_SUBMENU, &gSubmenuMethods, 1, SubmenuCallback, &gSubmenuCallbackData},
    {CONTROL_TYPE_LABEL, &gLabelMethods, 1, IgnoreControlCallback, nullptr},
    {CONTROL_TYPE_TEXT, &gTextMethods, 0, nullptr, nullptr},
    {CONTROL_TYPE_POPUP_STRING, &gPopupStringMethods, 1, ControlValueCallback, &gPopupStringCallbackData},
    {CONTROL_TYPE_DATE, &gDateMethods, 0, nullptr, nullptr},
    {CONTROL_TYPE_TIME, &gTimeMethods, 0, nullptr, nullptr},
    {CONTROL_TYPE_POPUPSEL, &gPopupSelMethods, 1, ControlValueCallback, &gPopupStringCallbackData},
    {CONTROL_TYPE_CHECKBOX, &gPopupSelMethods, 1, ControlValueCallback, &gPopupStringCallbackData},
    {CONTROL_TYPE_MEMO, &gMemoMethods, 0, nullptr, nullptr},
    {CONTROL_TYPE_NUMERIC, &gNumericMethods, 1, ControlValueCallback, &gPopupStringCallbackData},
    {CONTROL_TYPE_ORDERED_LIST, &gOrderedListMethods, 1, ControlValueCallback, &gPopupStringCallbackData},
    {CONTROL_TYPE_PASSWORD, &gPasswordMethods, 1, PasswordControlCallback, &gPasswordCallbackData},
    {CONTROL_TYPE_ACTION, &gActionMethods, 1, IgnoreControlCallback, nullptr},
    {CONTROL_TYPE_RESET_BUTTON, &gResetButtonMethods, 1, IgnoreControlCallback, nullptr},
    {0, nullptr, 0, nullptr, nullptr},
};
