// Graphics-screen helpers of the post screen: the resolution, the mode
// nearest to a size, and saving and restoring the whole screen.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "logo.h"
#include "post_screen.h"
#include "post_flow.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "screen_buffer.h"
#include "startup.h"
#include "uefi/protocols/console_control.h"

// Reads and sets the graphics mode, and saves and restores the pixels of the whole screen.
// CaptureGopScreen yields a buffer and its size; RestoreGopScreen takes both, goes back to a mode
// of that size if the resolution changed, and frees the buffer. Outside quiet boot nothing is
// captured and the restore redraws the text post screen instead, so a null buffer is a normal
// argument.
EFI_STATUS GopGetResolution(UINTN *width, UINTN *height) {
  if (width == nullptr || height == nullptr) return EFI_INVALID_PARAMETER;
  if (gGop == nullptr || gGop->Mode == nullptr || gGop->Mode->Info == nullptr) return EFI_UNSUPPORTED;
  *width = gGop->Mode->Info->HorizontalResolution;
  *height = gGop->Mode->Info->VerticalResolution;
  return EFI_SUCCESS;
}

EFI_STATUS SetGopModeClosest(UINTN *width, UINTN *height) {
  if (width == nullptr || height == nullptr) return EFI_INVALID_PARAMETER;
  if (gGop == nullptr || gGop->Mode == nullptr) return EFI_UNSUPPORTED;
  const UINT32 none = 0xFFFFFFFF;
  UINT32 best = none;
  UINT64 bestDistance = 0;
  for (UINT32 mode = 0; mode < gGop->Mode->MaxMode; mode++) {
    UINTN infoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
    if (EFI_ERROR(gGop->QueryMode(gGop, mode, &infoSize, &info)) || info == nullptr) continue;
    const UINT64 w = info->HorizontalResolution, h = info->VerticalResolution;
    // QueryMode allocates the information for its caller, so it is freed in each pass, after both
    // sizes were copied out.
    FreePoolAndClear(&info);
    // The larger value comes first because unsigned subtraction would wrap. For a wanted 1024x768,
    // 800x600 scores 224 + 168 = 392 and 1280x1024 scores 256 + 256 = 512, so 800x600 wins.
    const UINT64 distance = (w > *width ? w - *width : *width - w) + (h > *height ? h - *height : *height - h);
    // On a tie the later mode wins.
    if (best == none || distance <= bestDistance) {
      best = mode;
      bestDistance = distance;
    }
  }
  if (best == none) return EFI_NOT_FOUND;
  return gGop->SetMode(gGop, best);
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL *CaptureGopScreen(UINTN *width, UINTN *height) {
  if (width == nullptr || height == nullptr || gQuietBoot == 0) return nullptr;
  if (EFI_ERROR(GopGetResolution(width, height)) || *width == 0 || *height == 0) return nullptr;
  // Four bytes a pixel: 1024x768 takes 3145728 bytes.
  auto *buffer = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocBootPool(*width * *height * 4));
  if (buffer == nullptr) return nullptr;
  if (EFI_ERROR(gGop->Blt(gGop, buffer, EfiBltVideoToBltBuffer, 0, 0, 0, 0, *width, *height, 0))) {
    FreePoolAndClear(&buffer);
  }
  return buffer;
}

VOID RestoreGopScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer, UINTN width, UINTN height) {
  if (buffer != nullptr && gGop != nullptr) {
    auto *control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(gSignOnConsoleControl);
    if (control != nullptr) (void)control->SetMode(control, EfiConsoleControlScreenGraphics);
    UINTN w = 0, h = 0;
    // The nearest mode may still differ in size, or setting it may fail, so the resolution is read
    // again before the pixels are written.
    if (!EFI_ERROR(GopGetResolution(&w, &h)) && (w != width || h != height)) {
      UINTN wantWidth = width, wantHeight = height;
      (void)SetGopModeClosest(&wantWidth, &wantHeight);
    }
    // Only what fits the mode now set goes back.
    if (!EFI_ERROR(GopGetResolution(&w, &h)) && w >= width && h >= height) {
      (void)gGop->Blt(gGop, buffer, EfiBltBufferToVideo, 0, 0, 0, 0, width, height, width * 4);
    }
  }
  if (gST != nullptr && gST->ConOut != nullptr && (gQuietBoot == 0 || gGop == nullptr)) {
    // The next flush rewrites every cell.
    if (gShadowScreenBuffer != nullptr) memset(gShadowScreenBuffer, 0, sizeof(*gShadowScreenBuffer));
    ClearGopScreen();
    ClearBgrtDisplayedStatus();
    DrawTextPostScreen();
  }
  // The buffer is freed even when it could not be drawn; the caller must not use its pointer
  // afterwards.
  FreePoolAndClear(&buffer);
}
