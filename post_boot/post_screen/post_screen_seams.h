// What the sign-on uses of the passwords and the boot-option hotkeys (see
// post_screen_seams.cpp); the post attribute and the progress bar are the
// post manager's.
#pragma once

#include "post_flow.h"
#include "post_manager.h"
#include "uefi/uefi.h"

extern UINT8 gQuietBoot;

// The password record (a pool copy the caller frees) and its size.
EFI_STATUS ReadPasswordVariable(VOID **record, UINTN *size);
// The boot-option hotkeys from the Key#### variables.
VOID LoadBootOptionHotkeys();
