// CScreenBuffer: the Graphics Output Protocol as the compositor copies to
// it, and a saved copy of the whole screen for callers that restore the
// display after leaving the GUI (a boot attempt).
#pragma once

#include "driver_runtime.h"
#include "gfx_geometry.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

class CScreenBuffer : public PoolAllocated {
 public:
  static CScreenBuffer *GetInstance();

  // Reads the whole screen of the current mode into a new copy.
  VOID SaveScreen();
  // Writes the saved copy back: the area it covers, within the current mode.
  VOID RestoreScreen();
  // One Blt per rectangle of a screen-wide 32-bit buffer to the same place
  // on the screen.
  VOID BlitRects(INT32 count, const gfx::Rect *rects, const VOID *pixels);

  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  UINT32 width = 0;  // the mode's size at GUI start
  UINT32 height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *savedScreen = nullptr;
  UINT32 savedWidth = 0;  // the size of the mode the copy was taken in
  UINT32 savedHeight = 0;
};

extern CScreenBuffer *gGuiScreenBuffer;
