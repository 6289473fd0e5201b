// The edit base's slots, which the numeric control calls through.
#pragma once

#include "question_controls.h"

EFI_STATUS EditCreate(OBJECT **object);
EFI_STATUS EditDestroy(OBJECT *object, BOOLEAN freeRecord);
EFI_STATUS EditInitialize(OBJECT *object, VOID *data);
EFI_STATUS EditDraw(OBJECT *object);
EFI_STATUS EditHandleAction(OBJECT *object, ACTION_DATA *action);
EFI_STATUS EditSetFocus(CONTROL *control, BOOLEAN focus);
// min(maximum characters, control width - value column - 2).
UINT16 EditFieldWidth(const EDIT_CONTROL *edit);
