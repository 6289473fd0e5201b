// What the password and disk prompts use of parts built elsewhere.
#pragma once

#include "uefi/uefi.h"

// The board companion interface the board code locates; null without one.
VOID *BoardCompanionInterface();
// The graphics screen saved around the disk prompts.
UINT32 *CaptureGopScreen(UINTN *width, UINTN *height);
VOID RestoreGopScreen(UINT32 *buffer, UINTN width, UINTN height);
