// The backdrop blur of a view with `blurBackdrop`: a 21-tap box blur of
// the composed screen, across then down, in place; the result is opaque.
#pragma once

#include "bitmap.h"
#include "uefi/uefi.h"

constexpr INT32 kBackdropBlurRadius = 10;

// Blurs the top-left width x height pixels of the bitmap (clipped to it)
// with a box of 2 x radius + 1 taps, edges repeated. False when memory
// runs out (the bitmap is then unchanged).
BOOLEAN DrawShadow(gfx::Bitmap *bitmap, INT32 radius, INT32 width, INT32 height);
