// The off-screen rendering of one view's own content: a canvas over an
// ARGB 8888 bitmap whose pixels the record allocates.
#pragma once

#include "bitmap.h"
#include "canvas.h"
#include "driver_runtime.h"
#include "uefi/uefi.h"

struct CACHE_CANVAS : public PoolAllocated {
  gfx::Canvas canvas;
  gfx::Bitmap bitmap;
  VOID *pixels;  // width x height x 4 bytes
  INT32 width;
  INT32 height;
};

// A record of the size with transparent pixels attached to its canvas;
// null for an empty or too large size, or when the pool runs out.
CACHE_CANVAS *CreateCacheCanvas(INT32 width, INT32 height);
// Frees the pixels, the bitmap, the canvas and the record; null is ignored.
VOID ReleaseCacheCanvas(CACHE_CANVAS *cache);
