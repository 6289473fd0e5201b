#include "paint.h"

#include <cmath>

#include "color_filter.h"
#include "mask_filter.h"
#include "shader.h"

namespace gfx {

namespace {

// Swaps the held reference for a new one (ref first, in case they are equal).
template <typename T>
T *Exchange(T *&slot, T *value) {
  if (value != nullptr) value->ref();
  if (slot != nullptr) slot->unref();
  slot = value;
  return value;
}

}  // namespace

Paint::Paint(const Paint &other) : PoolAllocated() { copyFields(other); }

// Copies every field; the effects are shared with a reference each, and
// the old ones are dropped only after the new ones are held.
Paint &Paint::operator=(const Paint &other) {
  if (this == &other) return *this;
  Shader *oldShader = shader_;
  MaskFilter *oldMask = maskFilter_;
  ColorFilter *oldColor = colorFilter_;
  copyFields(other);
  if (oldShader != nullptr) oldShader->unref();
  if (oldMask != nullptr) oldMask->unref();
  if (oldColor != nullptr) oldColor->unref();
  return *this;
}

Paint::~Paint() { dropEffects(); }

// Plain fields by value, effects with a new reference each.
void Paint::copyFields(const Paint &other) {
  color_ = other.color_;
  strokeWidth_ = other.strokeWidth_;
  miterLimit_ = other.miterLimit_;
  textSize_ = other.textSize_;
  typeface_ = other.typeface_;
  style_ = other.style_;
  join_ = other.join_;
  cap_ = other.cap_;
  align_ = other.align_;
  blend_ = other.blend_;
  antiAlias_ = other.antiAlias_;
  filterBitmap_ = other.filterBitmap_;
  shader_ = nullptr;
  maskFilter_ = nullptr;
  colorFilter_ = nullptr;
  Exchange(shader_, other.shader_);
  Exchange(maskFilter_, other.maskFilter_);
  Exchange(colorFilter_, other.colorFilter_);
}

void Paint::dropEffects() {
  Exchange<Shader>(shader_, nullptr);
  Exchange<MaskFilter>(maskFilter_, nullptr);
  Exchange<ColorFilter>(colorFilter_, nullptr);
}

void Paint::setStrokeWidth(float width) {
  if (std::isfinite(width) && width >= 0) strokeWidth_ = width;
}

void Paint::setStrokeMiter(float limit) {
  if (std::isfinite(limit) && limit >= 0) miterLimit_ = limit;
}

void Paint::setTextSize(float size) {
  if (std::isfinite(size) && size >= 0) textSize_ = size;
}

Shader *Paint::setShader(Shader *shader) { return Exchange(shader_, shader); }
MaskFilter *Paint::setMaskFilter(MaskFilter *filter) { return Exchange(maskFilter_, filter); }
ColorFilter *Paint::setColorFilter(ColorFilter *filter) { return Exchange(colorFilter_, filter); }

// Defaults again, effects released.
void Paint::reset() {
  dropEffects();
  Paint fresh;
  copyFields(fresh);
}

}  // namespace gfx
