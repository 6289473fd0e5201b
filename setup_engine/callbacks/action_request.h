// The action requests a form set's driver returns from its Callback: reset,
// submit, exit, and submit, discard or apply of the current form.
#pragma once

#include "uefi/protocols/hii_config_access.h"
#include "uefi/uefi.h"

// Carries out `request` on the graphical setup's current engine page
// (gCurrentEnginePage) and empties the visited-page list. EFI_SUCCESS.
EFI_STATUS HandleActionRequest(EFI_BROWSER_ACTION_REQUEST request);
