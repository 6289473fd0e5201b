// Copies between the screen bitmap and the display.
#include "screen_buffer.h"

CScreenBuffer *gGuiScreenBuffer = nullptr;

CScreenBuffer *CScreenBuffer::GetInstance() {
  if (gGuiScreenBuffer == nullptr) gGuiScreenBuffer = new CScreenBuffer();
  return gGuiScreenBuffer;
}

// Each rectangle is widened to whole pixels and kept inside the buffer;
// Blt errors are ignored (the next present copies again).
VOID CScreenBuffer::BlitRects(INT32 count, const gfx::Rect *rects, const VOID *pixels) {
  if (gop == nullptr || rects == nullptr || pixels == nullptr) return;
  const gfx::IRect screen = gfx::IRect::MakeWH(INT32(width), INT32(height));
  for (INT32 i = 0; i < count; ++i) {
    if (rects[i].isEmpty()) continue;
    gfx::IRect r = rects[i].roundOut();
    if (!r.intersect(screen)) continue;
    gop->Blt(gop, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(const_cast<VOID *>(pixels)), EfiBltBufferToVideo,
             UINTN(r.left), UINTN(r.top), UINTN(r.left), UINTN(r.top), UINTN(r.width()), UINTN(r.height()),
             UINTN(width) * 4);
  }
}

VOID CScreenBuffer::SaveScreen() {
  RuntimeFree(savedScreen);
  savedScreen = nullptr;
  savedWidth = savedHeight = 0;
  if (gop == nullptr || gop->Mode == nullptr || gop->Mode->Info == nullptr) return;
  UINT32 w = gop->Mode->Info->HorizontalResolution, h = gop->Mode->Info->VerticalResolution;
  if (w == 0 || h == 0) return;
  savedScreen = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(RuntimeAllocZeroed(size_t(w) * size_t(h) * 4));
  if (savedScreen == nullptr) return;
  savedWidth = w;
  savedHeight = h;
  gop->Blt(gop, savedScreen, EfiBltVideoToBltBuffer, 0, 0, 0, 0, w, h, UINTN(w) * 4);
}

// The copy keeps the size it was taken at; a mode changed since gets the
// part of the copy that fits it, and nothing is read past the copy.
VOID CScreenBuffer::RestoreScreen() {
  if (savedScreen == nullptr || gop == nullptr || gop->Mode == nullptr || gop->Mode->Info == nullptr) return;
  UINT32 w = gop->Mode->Info->HorizontalResolution, h = gop->Mode->Info->VerticalResolution;
  if (w > savedWidth) w = savedWidth;
  if (h > savedHeight) h = savedHeight;
  if (w == 0 || h == 0) return;
  gop->Blt(gop, savedScreen, EfiBltBufferToVideo, 0, 0, 0, 0, w, h, UINTN(savedWidth) * 4);
}
