// Span blending: the coverage of a shape, times the clip's coverage, mixes
// the paint's source colours (a solid colour or a row source such as a
// shader or a bitmap sampler, then the colour filter and the paint's alpha)
// into the destination bitmap with src-over or src.
#pragma once

#include <cstdint>

#include "bitmap.h"
#include "mask_filter.h"
#include "paint.h"
#include "raster.h"

namespace gfx {

// x * a / 255 on all four channels of a pixel, rounded as MulDiv255.
inline uint32_t MulPixel(uint32_t x, uint32_t a) {
  uint32_t rb = (x & 0x00FF00FF) * a + 0x00800080;
  rb = (((rb >> 8) & 0x00FF00FF) + rb) >> 8;
  uint32_t ag = ((x >> 8) & 0x00FF00FF) * a + 0x00800080;
  ag = ((ag >> 8) & 0x00FF00FF) + ag;
  return (rb & 0x00FF00FF) | (ag & 0xFF00FF00);
}

// Per-channel sum saturated at 255 (guards against pixels that break the
// premultiplied rule, as attached buffers may).
inline uint32_t AddPixelSaturated(uint32_t x, uint32_t y) {
  uint32_t rb = (x & 0x00FF00FF) + (y & 0x00FF00FF);
  rb |= 0x01000100 - ((rb >> 8) & 0x00010001);
  uint32_t ag = ((x >> 8) & 0x00FF00FF) + ((y >> 8) & 0x00FF00FF);
  ag |= 0x01000100 - ((ag >> 8) & 0x00010001);
  return (rb & 0x00FF00FF) | ((ag & 0x00FF00FF) << 8);
}

// Premultiplied source over destination.
inline uint32_t SrcOverPixel(uint32_t s, uint32_t d) {
  uint32_t a = s >> 24;
  if (a == 255) return s;
  if (s == 0) return d;
  return AddPixelSaturated(s, MulPixel(d, 255 - a));
}

// Row kernels: each gives exactly what the per-pixel functions above give,
// pixel by pixel, several pixels at a time with SSE2, or AVX2 where CPUID
// reports it (blend_kernels.h).
// dst[i] = color.
void FillRow(uint32_t *dst, PMColor color, int32_t count);
// dst[i] = SrcOverPixel(src[i], dst[i]).
void BlendSrcOverRow(uint32_t *dst, const PMColor *src, int32_t count);
// dst[i] = SrcOverPixel(MulPixel(src[i], alpha), dst[i]); alpha 0..255.
void BlendSrcOverRowAlpha(uint32_t *dst, const PMColor *src, uint32_t alpha, int32_t count);
// dst[i] = SrcOverPixel(color, dst[i]).
void BlendSolidRow(uint32_t *dst, PMColor color, int32_t count);
// dst[i] = SrcOverPixel(MulPixel(color, coverage[i]), dst[i]).
void BlendSolidMaskRow(uint32_t *dst, PMColor color, const uint8_t *coverage, int32_t count);
// BlendSolidMaskRow over rows of count pixels: dst rows dstRowBytes apart,
// coverage rows coverageRowBytes apart.
void BlendSolidMaskRect(uint32_t *dst, size_t dstRowBytes, PMColor color, const uint8_t *coverage,
                        size_t coverageRowBytes, int32_t count, int32_t rows);

// Coverage of a clip: an 8-bit image over `bounds` of device space, shared
// by the saved canvas states that use it.
class ClipMask : public RefCounted {
 public:
  // A zeroed mask of the rectangle; null when empty or no memory.
  static ClipMask *Create(const IRect &bounds);
  const IRect &bounds() const { return bounds_; }
  uint8_t *row(int32_t y) const { return image_ + size_t(y - bounds_.top) * size_t(bounds_.width()); }
  uint8_t at(int32_t x, int32_t y) const { return row(y)[x - bounds_.left]; }
  // Bounds of the non-zero coverage inside area; empty when none.
  IRect coveredBounds(const IRect &area) const;

 private:
  ClipMask() = default;
  ~ClipMask() override;
  IRect bounds_{0, 0, 0, 0};
  uint8_t *image_ = nullptr;
};

// Source colours for a row of device pixels.
class RowSource {
 public:
  // Writes count premultiplied colours for pixels (x .. x + count - 1, y).
  virtual void sourceRow(int32_t x, int32_t y, int32_t count, PMColor *out) = 0;
  // Every colour it writes is opaque.
  virtual bool isOpaque() const = 0;

 protected:
  ~RowSource() = default;
};

class Blitter : public CoverageSink {
 public:
  Blitter() = default;
  ~Blitter();
  Blitter(const Blitter &) = delete;
  Blitter &operator=(const Blitter &) = delete;

  // Prepares to draw with paint into bitmap inside clip (with its coverage
  // mask, may be null). source replaces the paint's colour and shader when
  // given (bitmap draws); deviceToLocal is the inverse draw matrix for the
  // paint's shader. EFI_OUT_OF_RESOURCES when the row buffers cannot be had.
  EFI_STATUS init(Bitmap *bitmap, const IRect &clip, const ClipMask *mask, const Paint &paint,
                  const Matrix &deviceToLocal, RowSource *source = nullptr);

  void blitSpans(int32_t y, const CoverageSpan *spans, int32_t count) override;
  // Full coverage over the part of rect inside the clip.
  void blitRect(const IRect &rect);
  // Coverage from an 8-bit mask (clipped here).
  void blitMask(const Mask &mask);

 private:
  void blitRow(int32_t y, int32_t x, int32_t len, uint32_t coverage, const uint8_t *coverageRow);
  const PMColor *sourceRow(int32_t x, int32_t y, int32_t len);

  Bitmap *bitmap_ = nullptr;
  IRect clip_{0, 0, 0, 0};
  const ClipMask *mask_ = nullptr;
  RowSource *source_ = nullptr;
  const Shader *shader_ = nullptr;
  const ColorFilter *colorFilter_ = nullptr;
  Matrix deviceToLocal_;
  PMColor solid_ = 0;        // premultiplied, filtered colour when no row source
  uint32_t alpha_ = 255;     // paint alpha applied to row sources
  bool srcMode_ = false;
  bool opaqueSource_ = false;
  PMColor *rowBuffer_ = nullptr;
  uint8_t *coverageBuffer_ = nullptr;
};

}  // namespace gfx
