// Seam for the sign-on, the text post screen and the logo: no console
// control is captured, post messages go to ConOut as they come, the text
// post screen is the cleared console, a logo blit copies the pixels to
// (x, y), and the BGRT and quiet-boot notifications do nothing.
#include "driver_runtime.h"
#include "post_flow.h"
#include "startup.h"
#include "uefi/protocols/simple_text_out.h"

VOID *gSignOnConsoleControl;
UINTN gPostAreaBottom = 31;
UINTN gPostAreaRight = 100;
UINTN gPostAreaLeft;
UINTN gPostAreaTop;
UINTN gPostCursorRow;
UINTN gPostCursorColumn;

EFI_STATUS PrintPostMessage(const CHAR16 *text, BOOLEAN newLine) {
  if (gST == nullptr || gST->ConOut == nullptr || text == nullptr) return EFI_SUCCESS;
  (void)gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(text));
  if (newLine) (void)gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"\r\n"));
  return EFI_SUCCESS;
}

EFI_STATUS BlitLogoAt(VOID *pixels, UINTN, UINTN width, UINTN height, UINTN x, UINTN y, UINTN stride) {
  if (gGop == nullptr || pixels == nullptr) return EFI_UNSUPPORTED;
  return gGop->Blt(gGop, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(pixels), EfiBltBufferToVideo, 0, 0, x, y, width,
                   height, stride * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
}

VOID ClearBgrtDisplayedStatus() {}
VOID NotifyQuietBootCancelled() {}

VOID DrawTextPostScreen() {
  if (gST == nullptr || gST->ConOut == nullptr) return;
  if (gPostState < 6) gPostState = 1;
  (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  (void)gST->ConOut->SetAttribute(gST->ConOut, 7);
  (void)gST->ConOut->ClearScreen(gST->ConOut);
}
