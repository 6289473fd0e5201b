// Colour filters change each source colour before it is blended. The layer
// offers a 4x5 colour matrix.
#pragma once

#include <cstdint>

#include "bitmap.h"
#include "paint.h"

namespace gfx {

class ColorFilter : public RefCounted {
 public:
  // Filters count premultiplied colours (src and dst may be the same).
  virtual void filterRow(const PMColor *src, int32_t count, PMColor *dst) const = 0;
  // One unpremultiplied colour.
  virtual Color filterColor(Color color) const = 0;
};

// Rows R, G, B, A of five entries each: out = m[0..3] . (r, g, b, a) + m[4],
// on unpremultiplied channels in 0..255 (so the fifth column is in 0..255
// units), each result clamped to 0..255.
class ColorMatrixFilter : public ColorFilter {
 public:
  // Null for a null matrix, a non-finite entry or no memory.
  static ColorMatrixFilter *Create(const float matrix[20]);

  void filterRow(const PMColor *src, int32_t count, PMColor *dst) const override;
  Color filterColor(Color color) const override;

 private:
  explicit ColorMatrixFilter(const float matrix[20]);
  float m_[20];
};

}  // namespace gfx
