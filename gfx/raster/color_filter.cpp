#include "color_filter.h"

#include <cmath>

namespace gfx {

ColorMatrixFilter::ColorMatrixFilter(const float matrix[20]) {
  for (int i = 0; i < 20; ++i) m_[i] = matrix[i];
}

// Rejects a missing or non-finite matrix.
ColorMatrixFilter *ColorMatrixFilter::Create(const float matrix[20]) {
  if (matrix == nullptr) return nullptr;
  for (int i = 0; i < 20; ++i) {
    if (!std::isfinite(matrix[i])) return nullptr;
  }
  return new ColorMatrixFilter(matrix);
}

// Applies the matrix to one unpremultiplied colour.
Color ColorMatrixFilter::filterColor(Color color) const {
  float in[4] = {float(ColorGetR(color)), float(ColorGetG(color)), float(ColorGetB(color)), float(ColorGetA(color))};
  uint32_t out[4];
  for (int row = 0; row < 4; ++row) {
    const float *m = m_ + row * 5;
    float v = m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3] * in[3] + m[4];
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    out[row] = uint32_t(v + 0.5f);
  }
  return ColorSetARGB(out[3], out[0], out[1], out[2]);
}

// Unpremultiplies, filters and premultiplies each colour; runs of the same
// input reuse the last result.
void ColorMatrixFilter::filterRow(const PMColor *src, int32_t count, PMColor *dst) const {
  PMColor lastIn = 0, lastOut = PremultiplyColor(filterColor(0));
  for (int32_t i = 0; i < count; ++i) {
    PMColor c = src[i];
    if (c != lastIn) {
      lastIn = c;
      lastOut = PremultiplyColor(filterColor(UnpremultiplyColor(c)));
    }
    dst[i] = lastOut;
  }
}

}  // namespace gfx
