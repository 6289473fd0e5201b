// Seam for the firmware-update utility: not built, so asking for it runs
// nothing and the session goes on into setup.
#pragma once

#include "uefi/uefi.h"

VOID RunFlashUpdateUtility();
