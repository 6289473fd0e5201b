#include "shader.h"

#include <cmath>

namespace gfx {

RadialGradient::RadialGradient(Point center, float radius, Color c0, Color c1)
    : center_(center), radius_(radius), c0_(c0), c1_(c1) {
  buildTable();
}

// Validates the geometry and makes the shader with one reference.
RadialGradient *RadialGradient::Create(Point center, float radius, Color c0, Color c1) {
  if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(center.x) || !std::isfinite(center.y)) {
    return nullptr;
  }
  return new RadialGradient(center, radius, c0, c1);
}

// 256 steps of the unpremultiplied blend, each premultiplied.
void RadialGradient::buildTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    auto mix = [i](uint32_t a, uint32_t b) { return (a * (255 - i) + b * i + 127) / 255; };
    Color c = ColorSetARGB(mix(ColorGetA(c0_), ColorGetA(c1_)), mix(ColorGetR(c0_), ColorGetR(c1_)),
                           mix(ColorGetG(c0_), ColorGetG(c1_)), mix(ColorGetB(c0_), ColorGetB(c1_)));
    table_[i] = PremultiplyColor(c);
  }
}

// t = distance to the centre / radius at each pixel centre, clamped to
// [0, 1]; a scale-translate inverse steps linearly along the row.
void RadialGradient::shadeRow(const Matrix &deviceToLocal, int32_t x, int32_t y, int32_t count,
                              PMColor *out) const {
  float scale = 255.0f / radius_;
  for (int32_t i = 0; i < count; ++i) {
    Point p = deviceToLocal.mapXY(float(x + i) + 0.5f, float(y) + 0.5f);
    float dx = p.x - center_.x, dy = p.y - center_.y;
    float t = std::sqrt(dx * dx + dy * dy) * scale;
    int32_t index = t >= 255.0f || !(t == t) ? 255 : int32_t(t + 0.5f);
    out[i] = table_[index];
  }
}

}  // namespace gfx
