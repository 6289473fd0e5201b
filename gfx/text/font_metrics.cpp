#include "font_metrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include "typeface.h"

namespace gfx {

// Scales the face's design metrics (hhea values, as FreeType exposes them)
// to the text size, unhinted, and flips them to y-down.
EFI_STATUS GetFontMetrics(const Typeface *typeface, float textSize, FontMetrics *metrics) {
  if (typeface == nullptr || metrics == nullptr || typeface->face() == nullptr) return EFI_INVALID_PARAMETER;
  if (!std::isfinite(textSize) || textSize <= 0) return EFI_INVALID_PARAMETER;
  FT_Face face = typeface->face();
  float scale = textSize / float(face->units_per_EM);
  float ascender = float(face->ascender) * scale;
  float descender = float(face->descender) * scale;
  metrics->ascent = -ascender;
  metrics->descent = -descender;
  metrics->top = -float(face->bbox.yMax) * scale;
  metrics->bottom = -float(face->bbox.yMin) * scale;
  float leading = float(face->height) * scale - (ascender - descender);
  metrics->leading = leading > 0 ? leading : 0;
  return EFI_SUCCESS;
}

}  // namespace gfx
