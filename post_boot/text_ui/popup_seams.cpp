// Seam for the input-rejected extension point: it has no member yet.
#include "popups.h"

VOID NotifyInputRejected() {}
