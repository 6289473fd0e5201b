// Seam for the post-manager protocol's quiet-boot text, built on another
// branch: it draws nothing and records its last call in gQuietBootTextCalls.
#include "logo_seams.h"

QUIET_BOOT_TEXT_CALL gQuietBootTextCalls;

EFI_STATUS DrawQuietBootText(const CHAR16 *text, UINTN x, UINTN y, UINTN positionMode,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL *foreground, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *background) {
  if (text == nullptr || foreground == nullptr || background == nullptr) return EFI_INVALID_PARAMETER;
  gQuietBootTextCalls.Count++;
  gQuietBootTextCalls.X = x;
  gQuietBootTextCalls.Y = y;
  gQuietBootTextCalls.PositionMode = positionMode;
  gQuietBootTextCalls.Foreground = *foreground;
  gQuietBootTextCalls.Background = *background;
  return EFI_SUCCESS;
}
