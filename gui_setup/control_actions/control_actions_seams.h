// Seam for the control actions of dynamic-list references: only an exit
// request runs (the confirmation-request opener of its element); every
// other reference opens its page as usual.
#pragma once

#include "page_model.h"

// TRUE when the action was carried out (the reference's page then stays
// closed).
BOOLEAN RunControlAction(CONTROL_INFO *control, PAGE_ITEM_DESCRIPTOR *descriptor);
