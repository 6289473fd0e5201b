// The toolkit's state at the driver's unload: the singletons destroyed,
// the caches, fonts, volume tables and keyboard state freed, and every
// global back at its load-time value, so that a later start in the same
// process creates them all again. Runs after the last session ended (its
// views and pages are gone); with nothing created it frees nothing.
#pragma once

#include "uefi/uefi.h"

VOID ReleaseGuiToolkit();
