// What the ordered list shares with the popup selection it is built on.
#pragma once

#include "question_controls.h"

EFI_STATUS PopupSelCreate(OBJECT **object);
EFI_STATUS PopupSelDestroy(OBJECT *object, BOOLEAN freeRecord);
EFI_STATUS PopupSelInitialize(OBJECT *object, VOID *data);
// Rebuilds the options array from the question's options.
EFI_STATUS RebuildPopupSelOptions(POPUP_SEL_CONTROL *control);
// Makes the option matching the cached value current; with `repair`, a
// value that matches none is replaced in the cache by the default's option
// or the smallest one.
VOID ResolveCurrentOption(POPUP_SEL_CONTROL *control, BOOLEAN repair);
// The text of option `index` (an empty string when missing); null when the
// pool is out.
CHAR16 *LoadOptionText(const POPUP_SEL_CONTROL *control, UINT16 index);
// The prompt's attribute, greyed in state 3.
UINT8 PopupSelPromptAttribute(const POPUP_SEL_CONTROL *control, BOOLEAN grey);
// The start of the Draw of a popup selection and of the ordered list: an
// open list box draws instead (*listDrawn, its status); a control neither
// shown nor greyed is refused; otherwise the options are rebuilt and put in
// order by `arrange`, the prompt is drawn, *grey says whether the control
// is greyed and *valueAttribute is the colour of its value.
EFI_STATUS BeginPopupSelDraw(POPUP_SEL_CONTROL *control, VOID (*arrange)(POPUP_SEL_CONTROL *), BOOLEAN *listDrawn,
                             BOOLEAN *grey, UINT8 *valueAttribute);
// Makes the list box of the control's options at the current option, not
// drawn yet; null when it cannot be made.
LIST_BOX *CreatePopupSelListBox(POPUP_SEL_CONTROL *control, OBJECT_CALLBACK onClosed);
// Opens the list box of the control's options at the current option.
EFI_STATUS OpenPopupSelListBox(POPUP_SEL_CONTROL *control, OBJECT_CALLBACK onClosed);
// Destroys an open list box and clears the active byte.
VOID ClosePopupSelListBox(POPUP_SEL_CONTROL *control);
// Reports a value through the control's callback (kind 2), keeping the old
// value for the form callback first.
VOID ReportControlValue(CONTROL *control, UINT32 width, VOID *value);
// The form callback of an interactive control after a value was written;
// the control to carry on with, null when it is gone.
CONTROL *AfterValueWritten(CONTROL *control, BOOLEAN interactive);
