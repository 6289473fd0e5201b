// Vertical metrics of a typeface at a text size, in pixels, with the y axis
// pointing down from the baseline: ascent and top are negative (above the
// baseline), descent and bottom positive.
#pragma once

#include "driver_runtime.h"
#include "uefi/uefi_base.h"

namespace gfx {

class Typeface;

struct FontMetrics {
  float top;      // highest extent of any glyph (negative)
  float ascent;   // recommended distance above the baseline (negative)
  float descent;  // recommended distance below the baseline (positive)
  float bottom;   // lowest extent of any glyph (positive)
  float leading;  // recommended gap between one line's descent and the next ascent
};

// Fills metrics for typeface at textSize pixels. EFI_INVALID_PARAMETER for
// a null typeface or metrics, or a size that is not finite and positive.
EFI_STATUS GetFontMetrics(const Typeface *typeface, float textSize, FontMetrics *metrics);

}  // namespace gfx
