// The text setup as setup-sim enters it: the engine's data set-up when it
// has not run yet, then the text setup on its pages.
#pragma once

#include "uefi/uefi.h"

// Runs the text setup until it is left; *saved tells whether by saving.
EFI_STATUS RunSetupUi(bool *saved);
