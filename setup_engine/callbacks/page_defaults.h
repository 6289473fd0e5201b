// Defaults of a page's questions when a reset button is pressed, and the
// value of a question's DEFAULT expression.
#pragma once

#include "control_info.h"
#include "uefi/hii/ifr_types.h"
#include "uefi/uefi.h"

// Writes the defaults of default store `defaultId` of every control on the
// page of `control` into the working cache; expression defaults (flag 0x40)
// too, and for default id 1 also into the standard defaults cache.
// EFI_UNSUPPORTED when the page has no HII handle; otherwise the last
// write's status (EFI_SUCCESS when nothing was written).
EFI_STATUS LoadPageDefaults(const CONTROL_INFO *control, UINT16 defaultId);

// Evaluates the expression of the first DEFAULT in the statement's scope
// and stores it in *value cut to the control's value width, which is
// returned; 0 when there is no such expression, it fails, or its result is
// undefined or not a number.
UINT16 EvaluateDefaultExpression(const CONTROL_INFO *control, EFI_IFR_TYPE_VALUE *value);
