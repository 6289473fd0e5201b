// How a drawing looks: colour and alpha, anti-aliasing, fill or stroke with
// width, joins and caps, blend mode, bitmap filtering, text size, alignment
// and typeface, and the optional shader, mask filter and colour filter.
#pragma once

#include <cstdint>

#include "bitmap.h"
#include "driver_runtime.h"

namespace gfx {

// Base of the shared paint effects. Created with one reference; the last
// unref deletes the object.
class RefCounted : public PoolAllocated {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted &) = delete;
  RefCounted &operator=(const RefCounted &) = delete;
  void ref() const { ++refCount_; }
  void unref() const {
    if (--refCount_ == 0) delete this;
  }
  int32_t refCount() const { return refCount_; }

 protected:
  virtual ~RefCounted() = default;

 private:
  mutable int32_t refCount_ = 1;
};

class Shader;
class MaskFilter;
class ColorFilter;
class Typeface;

enum class BlendMode : uint8_t {
  kSrcOver,  // source over destination
  kSrc,      // source replaces destination (inside the coverage)
};

class Paint : public PoolAllocated {
 public:
  enum Style : uint8_t { kFill, kStroke, kStrokeAndFill };
  enum Join : uint8_t { kMiterJoin, kRoundJoin, kBevelJoin };
  enum Cap : uint8_t { kButtCap, kRoundCap, kSquareCap };
  enum Align : uint8_t { kLeftAlign, kCenterAlign, kRightAlign };

  // Black, opaque, no anti-aliasing, fill, stroke width 0 (a hairline of one
  // pixel), miter joins (limit 4), butt caps, src-over, text size 12.
  Paint() = default;
  // Copies share the effects (each takes a reference).
  Paint(const Paint &other);
  Paint &operator=(const Paint &other);
  ~Paint();

  Color getColor() const { return color_; }
  void setColor(Color color) { color_ = color; }
  uint8_t getAlpha() const { return uint8_t(color_ >> 24); }
  void setAlpha(uint32_t alpha) { color_ = (color_ & 0x00FFFFFF) | ((alpha & 0xFF) << 24); }
  void setARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { color_ = ColorSetARGB(a, r, g, b); }

  bool isAntiAlias() const { return antiAlias_; }
  void setAntiAlias(bool on) { antiAlias_ = on; }
  // Bilinear sampling for scaled bitmaps; nearest otherwise.
  bool isFilterBitmap() const { return filterBitmap_; }
  void setFilterBitmap(bool on) { filterBitmap_ = on; }

  Style getStyle() const { return style_; }
  void setStyle(Style style) { style_ = style; }
  float getStrokeWidth() const { return strokeWidth_; }
  // Negative or non-finite widths are ignored.
  void setStrokeWidth(float width);
  float getStrokeMiter() const { return miterLimit_; }
  void setStrokeMiter(float limit);
  Join getStrokeJoin() const { return join_; }
  void setStrokeJoin(Join join) { join_ = join; }
  Cap getStrokeCap() const { return cap_; }
  void setStrokeCap(Cap cap) { cap_ = cap; }

  BlendMode getBlendMode() const { return blend_; }
  void setBlendMode(BlendMode mode) { blend_ = mode; }

  // Text size in pixels; negative or non-finite sizes are ignored.
  float getTextSize() const { return textSize_; }
  void setTextSize(float size);
  Align getTextAlign() const { return align_; }
  void setTextAlign(Align align) { align_ = align; }
  // The typeface is not owned: typefaces outlive the paints that use them.
  Typeface *getTypeface() const { return typeface_; }
  void setTypeface(Typeface *typeface) { typeface_ = typeface; }

  // The effects: the paint takes its own reference (the caller keeps and
  // later drops its own); null removes. Each setter returns its argument.
  Shader *getShader() const { return shader_; }
  Shader *setShader(Shader *shader);
  MaskFilter *getMaskFilter() const { return maskFilter_; }
  MaskFilter *setMaskFilter(MaskFilter *filter);
  ColorFilter *getColorFilter() const { return colorFilter_; }
  ColorFilter *setColorFilter(ColorFilter *filter);

  // Back to the defaults, dropping the effects.
  void reset();

 private:
  void copyFields(const Paint &other);
  void dropEffects();

  Color color_ = kColorBlack;
  float strokeWidth_ = 0;
  float miterLimit_ = 4;
  float textSize_ = 12;
  Typeface *typeface_ = nullptr;
  Shader *shader_ = nullptr;
  MaskFilter *maskFilter_ = nullptr;
  ColorFilter *colorFilter_ = nullptr;
  Style style_ = kFill;
  Join join_ = kMiterJoin;
  Cap cap_ = kButtCap;
  Align align_ = kLeftAlign;
  BlendMode blend_ = BlendMode::kSrcOver;
  bool antiAlias_ = false;
  bool filterBitmap_ = false;
};

}  // namespace gfx
