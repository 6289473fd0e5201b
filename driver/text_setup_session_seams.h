// Stand-in for the graphical setup's session where a driver image is built
// without one (see text_setup_session_seams.cpp).
#pragma once

#include "uefi/uefi.h"

// Makes the text setup the setup session that the post flow and SendForm
// run (RunGraphicalSetup); a session already put in place stays.
VOID UseTextSetupAsSetupSession();
