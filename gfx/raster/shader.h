// Shaders give a colour per device pixel in place of the paint's colour.
// The only one the layer offers is a two-colour radial gradient.
#pragma once

#include <cstdint>

#include "bitmap.h"
#include "gfx_geometry.h"
#include "paint.h"

namespace gfx {

class Shader : public RefCounted {
 public:
  // Writes count premultiplied colours for the pixel centres (x + i + 0.5,
  // y + 0.5), i = 0 .. count - 1, of device space; deviceToLocal maps device
  // space to the shader's own coordinates (the inverse of the draw matrix).
  virtual void shadeRow(const Matrix &deviceToLocal, int32_t x, int32_t y, int32_t count,
                        PMColor *out) const = 0;
  // Every colour it gives has alpha 255.
  virtual bool isOpaque() const { return false; }
};

// Colour c0 at the centre blending to c1 at `radius`, clamped beyond it.
// Interpolation runs on unpremultiplied channels (then premultiplies), so a
// colour fading to the same colour with alpha 0 keeps its hue.
class RadialGradient : public Shader {
 public:
  // Null for a radius that is not positive and finite, a non-finite centre,
  // or no memory.
  static RadialGradient *Create(Point center, float radius, Color c0, Color c1);

  void shadeRow(const Matrix &deviceToLocal, int32_t x, int32_t y, int32_t count, PMColor *out) const override;
  bool isOpaque() const override { return (c0_ >> 24) == 255 && (c1_ >> 24) == 255; }

 private:
  RadialGradient(Point center, float radius, Color c0, Color c1);
  void buildTable();

  Point center_;
  float radius_;
  Color c0_;
  Color c1_;
  PMColor table_[256];  // premultiplied colours at t = i / 255
};

}  // namespace gfx
