// What the logo uses of the post-manager protocol's members (see
// logo_seams.cpp).
#pragma once

#include "uefi/uefi.h"
#include "uefi/protocols/graphics_output.h"

// The quiet-boot text member: `text` rendered in the two colours and placed
// like a logo.
EFI_STATUS DrawQuietBootText(const CHAR16 *text, UINTN x, UINTN y, UINTN positionMode,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL *foreground, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *background);

// The seam's record of its calls.
struct QUIET_BOOT_TEXT_CALL {
  UINT32 Count;
  UINTN X, Y, PositionMode;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground, Background;
};
extern QUIET_BOOT_TEXT_CALL gQuietBootTextCalls;
