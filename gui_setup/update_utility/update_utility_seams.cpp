// Seam for the firmware-update utility (see update_utility_seams.h).
#include "update_utility_seams.h"

VOID RunFlashUpdateUtility() {}
