// The graphical setup's state at the driver's unload: what its sessions
// kept for the boot freed and every global back at its load-time value, so
// that a later start in the same process builds it all again. Runs after
// the last session ended; with no session run it frees nothing.
#pragma once

#include "uefi/uefi.h"

VOID ReleaseGuiSetup();
