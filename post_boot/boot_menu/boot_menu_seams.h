// What the boot menu and its actions call of the graphical setup (see
// boot_menu_seams.cpp), and the launch they use.
#pragma once

#include "boot_launch.h"

#include "uefi/uefi.h"

// The setup entry's start (setup-entered notification, entering-setup
// hook): raises HOOK_ENTERING_SETUP once a boot (a driver's run: the
// unload forgets it).
VOID BeginSetupEntry();
VOID ForgetSetupEntry();

// The graphical setup's confirmation-request table: runs the row of `code`.
VOID RunConfirmRequest(UINT16 code);
