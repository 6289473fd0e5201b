// Seam for the fan page's charts: there is no fan page yet, so the charts
// have nothing to show again after a tuning run.
#include "fans.h"

VOID RefreshFanCharts() {}
