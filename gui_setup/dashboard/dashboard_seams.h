// Seam for the simple-mode dashboard: not built (no page, nothing to
// prepare, no ticks).
#pragma once

#include "page_model.h"

extern PAGE_NODE *gSimpleModeRoot;
VOID InitSystemInfoStrings();
VOID DashboardTick(PAGE_ITEM_DESCRIPTOR *descriptor);
