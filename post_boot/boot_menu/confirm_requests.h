// The confirmation requests of the boot manager's exit-request lists (save
// and exit, exit without saving, previous values, defaults, ...), and the
// launch the boot menu and its actions use.
#pragma once

#include "boot_launch.h"
#include "gui_setup_calls.h"

#include "uefi/uefi.h"

// Runs the request `code`: in the text setup its own confirmation of that
// request (1 save and exit, 2 exit without saving, 4 previous values, 5
// optimized defaults; others do nothing), else the graphical setup's.
VOID RunConfirmRequest(UINT16 code);
