// A frame drawn with gfx the same way in firmware (by the forms probe) and
// on the host (by its test), so the two drawings can be held pixel by
// pixel against each other: a radial gradient, anti-aliased round
// rectangles, a star path, stroked lines, a blurred shadow under a panel,
// text straight and rotated, and a PNG image decoded by libpng, scaled and
// turned grey by a colour matrix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap.h"

constexpr int32_t kGfxFrameWidth = 640;
constexpr int32_t kGfxFrameHeight = 400;

// Draws the frame into *bitmap (its pixels allocated here) with the
// TrueType face and the PNG image given as bytes. An error status when the
// face or the image cannot be used, or memory runs out.
EFI_STATUS DrawGfxFrame(const uint8_t *font, size_t fontSize, const uint8_t *png, size_t pngSize,
                        gfx::Bitmap *bitmap);
