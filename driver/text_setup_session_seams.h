// Stand-in for the graphical setup's session where a driver image is built
// without one (see text_setup_session_seams.cpp).
#pragma once

#include "uefi/uefi.h"

// Makes the text setup the setup session that the post flow and SendForm
// run (the graphical setup's table); the driver's wiring puts the
// graphical setup's own table in its place where it is built.
VOID UseTextSetupAsSetupSession();

// The driver's unload: the next start raises the entering-setup hook again.
VOID ForgetTextSetupEntry();
