// What the sign-on uses of the post flow, the passwords and the boot-option
// hotkeys (see post_screen_seams.cpp).
#pragma once

#include "uefi/uefi.h"
#include "uefi/protocols/graphics_output.h"

extern UINT8 gQuietBoot;
// Attribute of the post messages.
extern UINT8 gPostAttribute;

// The graphics progress bar of the post screen.
struct PROGRESS_BAR_STATE {
  UINT64 X, Y, Width, Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Background, *Border, *Fill;
  UINT64 StepWidth, Filled;
  UINT8 Visible, Started;
};
extern PROGRESS_BAR_STATE gProgressBar;
EFI_STATUS DrawProgressStep();

// The password record (a pool copy the caller frees) and its size.
EFI_STATUS ReadPasswordVariable(VOID **record, UINTN *size);
// The boot-option hotkeys from the Key#### variables.
VOID LoadBootOptionHotkeys();
