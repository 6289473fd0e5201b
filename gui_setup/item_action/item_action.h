// The one callback every actionable widget calls: widget events become
// setup actions (values written into the variable cache with the form's
// callback, references opened, page-table handlers run, keys that no
// widget used handed to the GUI hotkeys).
#pragma once

#include "page_model.h"

// fn(descriptor, &code, argument) of every item widget. A language change
// sets the toolkit's gPendingPageSwitch: the main loop then shows the
// advanced root again.
VOID ItemActionHandler(VOID *context, UINT32 *code, VOID *argument);
