// Seam for the simple-mode dashboard (see dashboard_seams.h).
#include "dashboard_seams.h"

PAGE_NODE *gSimpleModeRoot;

VOID InitSystemInfoStrings() {}

VOID DashboardTick(PAGE_ITEM_DESCRIPTOR *) {}
