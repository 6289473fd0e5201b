#include "blend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blend_kernels.h"
#include "color_filter.h"
#include "cpu_features.h"
#include "shader.h"

namespace gfx {

namespace {

#if defined(__SSE2__)
// Pixels are held as 16-bit channels, two pixels to a register, so that the
// products of MulPixel fit: x * a + 128 <= 65153.

// (t + (t >> 8)) >> 8 with t = x * a + 128 on each 16-bit lane, taken as
// (t * 257) >> 16: the two agree for every t below 65536.
inline __m128i Mul255(__m128i x, __m128i a) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(128));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Each pixel's alpha lane copied into its four lanes.
inline __m128i SpreadAlpha(__m128i x) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xFF), 0xFF); }

// Four pixels of premultiplied source s (also given widened, low and high
// halves) over four destination pixels; the saturating add is
// AddPixelSaturated.
inline __m128i SrcOver4(__m128i s, __m128i sLo, __m128i sHi, __m128i d) {
  __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255);
  __m128i dLo = Mul255(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(k255, SpreadAlpha(sLo)));
  __m128i dHi = Mul255(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(k255, SpreadAlpha(sHi)));
  return _mm_adds_epu8(s, _mm_packus_epi16(dLo, dHi));
}

// SrcOver4 from the widened halves alone.
inline __m128i SrcOver4(__m128i sLo, __m128i sHi, __m128i d) {
  return SrcOver4(_mm_packus_epi16(sLo, sHi), sLo, sHi, d);
}

// SrcOver4 with the destination split into red-blue and alpha-green
// 16-bit lanes instead of widened, which takes fewer steps.
inline __m128i SrcOverPacked4(__m128i s, __m128i d) {
  const __m128i low = _mm_set1_epi32(0x00FF00FF);
  __m128i a = _mm_srli_epi32(s, 24);
  __m128i inverse = _mm_xor_si128(_mm_or_si128(a, _mm_slli_epi32(a, 16)), low);
  __m128i rb = Mul255(_mm_and_si128(d, low), inverse), ag = Mul255(_mm_srli_epi16(d, 8), inverse);
  return _mm_adds_epu8(s, _mm_or_si128(rb, _mm_slli_epi16(ag, 8)));
}

inline __m128i Load4(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void Store4(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

#endif

}  // namespace

void FillRow(uint32_t *dst, PMColor color, int32_t count) {
  if (CpuHasAvx2()) FillRowAvx2(dst, color, count);
  else FillRowSse2(dst, color, count);
}

void BlendSrcOverRow(uint32_t *dst, const PMColor *src, int32_t count) {
  if (CpuHasAvx2()) BlendSrcOverRowAvx2(dst, src, count);
  else BlendSrcOverRowSse2(dst, src, count);
}

// Sixteen pixels a step: plain stores, no reads.
void FillRowSse2(uint32_t *dst, PMColor color, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i four = _mm_set1_epi32(int(color));
  for (; i + 16 <= count; i += 16) {
    Store4(dst + i, four);
    Store4(dst + i + 4, four);
    Store4(dst + i + 8, four);
    Store4(dst + i + 12, four);
  }
  for (; i + 4 <= count; i += 4) Store4(dst + i, four);
#endif
  for (; i < count; ++i) dst[i] = color;
}

// Eight pixels a step as SrcOverPixel: the destination's red-blue and
// alpha-green bytes on 16-bit lanes times 255 - source alpha. Whole groups
// skip the arithmetic when all sources are opaque (a copy) or all are zero
// (no change).
void BlendSrcOverRowSse2(uint32_t *dst, const PMColor *src, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), alphaBits = _mm_set1_epi32(int(0xFF000000u));
  for (; i + 8 <= count; i += 8) {
    __m128i s0 = Load4(src + i), s1 = Load4(src + i + 4);
    __m128i a = _mm_and_si128(_mm_and_si128(s0, s1), alphaBits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alphaBits)) == 0xFFFF) {
      Store4(dst + i, s0);
      Store4(dst + i + 4, s1);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(s0, s1), zero)) == 0xFFFF) continue;
    Store4(dst + i, SrcOverPacked4(s0, Load4(dst + i)));
    Store4(dst + i + 4, SrcOverPacked4(s1, Load4(dst + i + 4)));
  }
  for (; i + 4 <= count; i += 4) Store4(dst + i, SrcOverPacked4(Load4(src + i), Load4(dst + i)));
#endif
  for (; i < count; ++i) dst[i] = SrcOverPixel(src[i], dst[i]);
}

// The source scaled by a constant alpha first, then src-over.
void BlendSrcOverRowAlpha(uint32_t *dst, const PMColor *src, uint32_t alpha, int32_t count) {
  if (alpha >= 255) {
    BlendSrcOverRow(dst, src, count);
    return;
  }
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), a = _mm_set1_epi16(int16_t(alpha));
  for (; i + 4 <= count; i += 4) {
    __m128i s = Load4(src + i);
    __m128i sLo = Mul255(_mm_unpacklo_epi8(s, zero), a), sHi = Mul255(_mm_unpackhi_epi8(s, zero), a);
    Store4(dst + i, SrcOver4(sLo, sHi, Load4(dst + i)));
  }
#endif
  for (; i < count; ++i) dst[i] = SrcOverPixel(MulPixel(src[i], alpha), dst[i]);
}

// One colour over a run: an opaque one is a plain store, zero no change.
void BlendSolidRow(uint32_t *dst, PMColor color, int32_t count) {
  if ((color >> 24) == 255) {
    FillRow(dst, color, count);
    return;
  }
  if (color == 0) return;
  int32_t i = 0;
#if defined(__SSE2__)
  // Single pixels too (the edges of anti-aliased shapes are mostly runs of
  // one): the vector form takes fewer steps than the per-pixel function.
  const __m128i packed = _mm_set1_epi32(int(color));
  for (; i + 4 <= count; i += 4) Store4(dst + i, SrcOverPacked4(packed, Load4(dst + i)));
  for (; i < count; ++i) dst[i] = uint32_t(_mm_cvtsi128_si32(SrcOverPacked4(packed, _mm_cvtsi32_si128(int(dst[i])))));
#endif
  for (; i < count; ++i) dst[i] = SrcOverPixel(color, dst[i]);
}

// Rows of glyphs are short: eight-pixel groups with an SSE2 tail do not pay
// there, so they take the SSE2 kernel.
void BlendSolidMaskRow(uint32_t *dst, PMColor color, const uint8_t *coverage, int32_t count) {
  if (count >= 32 && CpuHasAvx2()) BlendSolidMaskRowAvx2(dst, color, coverage, count);
  else BlendSolidMaskRowSse2(dst, color, coverage, count);
}

#if defined(__SSE2__)
namespace {

// Four pixels of color times coverage over d, as the per-pixel functions:
// cover holds each pixel's coverage in both of its 16-bit lanes; rb and
// ag are the colour's red-blue and alpha-green bytes on 16-bit lanes. An
// opaque colour's alpha times coverage is the coverage itself.
inline __m128i SolidMask4(__m128i cover, __m128i rb, __m128i ag, bool opaque, __m128i d) {
  const __m128i low = _mm_set1_epi32(0x00FF00FF);
  __m128i sRb = Mul255(rb, cover), sAg = Mul255(ag, cover);
  __m128i alpha = opaque ? cover : _mm_shufflehi_epi16(_mm_shufflelo_epi16(sAg, 0xF5), 0xF5);
  __m128i inverse = _mm_xor_si128(alpha, low);
  __m128i dRb = Mul255(_mm_and_si128(d, low), inverse), dAg = Mul255(_mm_srli_epi16(d, 8), inverse);
  __m128i s = _mm_or_si128(sRb, _mm_slli_epi16(sAg, 8));
  return _mm_adds_epu8(s, _mm_or_si128(dRb, _mm_slli_epi16(dAg, 8)));
}

// Up to four coverage bytes, each into both 16-bit lanes of its pixel.
inline __m128i SpreadCover(uint32_t four) {
  __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), _mm_setzero_si128());
  return _mm_unpacklo_epi16(c, c);
}

}  // namespace
#endif

#if defined(__SSE2__)
namespace {

// A colour prepared for SolidMask4.
struct SolidColor {
  __m128i solid, rb, ag;
  bool opaque;
  explicit SolidColor(PMColor color)
      : solid(_mm_set1_epi32(int(color))),
        rb(_mm_and_si128(solid, _mm_set1_epi32(0x00FF00FF))),
        ag(_mm_srli_epi16(solid, 8)),
        opaque((color >> 24) == 255) {}
};

// Groups of four with no coverage are skipped and, for an opaque colour,
// fully covered ones stored. The last one to three pixels go as a group of
// two and one of one.
inline void SolidMaskRow(uint32_t *dst, const SolidColor &c, const uint8_t *coverage, int32_t count) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t four;
    memcpy(&four, coverage + i, 4);
    if (four == 0) continue;
    if (four == 0xFFFFFFFFu && c.opaque) {
      Store4(dst + i, c.solid);
      continue;
    }
    Store4(dst + i, SolidMask4(SpreadCover(four), c.rb, c.ag, c.opaque, Load4(dst + i)));
  }
  if (i + 2 <= count) {
    uint16_t two;
    memcpy(&two, coverage + i, 2);
    if (two != 0) {
      __m128i *p = reinterpret_cast<__m128i *>(dst + i);
      _mm_storel_epi64(p, SolidMask4(SpreadCover(two), c.rb, c.ag, c.opaque, _mm_loadl_epi64(p)));
    }
    i += 2;
  }
  if (i < count && coverage[i] != 0) {
    __m128i d = _mm_cvtsi32_si128(int(dst[i]));
    dst[i] = uint32_t(_mm_cvtsi128_si32(SolidMask4(SpreadCover(coverage[i]), c.rb, c.ag, c.opaque, d)));
  }
}

}  // namespace
#endif

void BlendSolidMaskRowSse2(uint32_t *dst, PMColor color, const uint8_t *coverage, int32_t count) {
#if defined(__SSE2__)
  SolidMaskRow(dst, SolidColor(color), coverage, count);
#else
  for (int32_t i = 0; i < count; ++i) {
    if (coverage[i] != 0) dst[i] = SrcOverPixel(MulPixel(color, coverage[i]), dst[i]);
  }
#endif
}

// A glyph's rows in one call, the colour prepared once.
void BlendSolidMaskRect(uint32_t *dst, size_t dstRowBytes, PMColor color, const uint8_t *coverage,
                        size_t coverageRowBytes, int32_t count, int32_t rows) {
  if (count >= 32 && CpuHasAvx2()) {
    for (int32_t y = 0; y < rows; ++y) {
      BlendSolidMaskRowAvx2(reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) + size_t(y) * dstRowBytes),
                            color, coverage + size_t(y) * coverageRowBytes, count);
    }
    return;
  }
#if defined(__SSE2__)
  SolidColor c(color);
  for (int32_t y = 0; y < rows; ++y) {
    SolidMaskRow(reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) + size_t(y) * dstRowBytes), c,
                 coverage + size_t(y) * coverageRowBytes, count);
  }
#else
  for (int32_t y = 0; y < rows; ++y) {
    BlendSolidMaskRowSse2(reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) + size_t(y) * dstRowBytes),
                          color, coverage + size_t(y) * coverageRowBytes, count);
  }
#endif
}

// Allocates a zeroed mask.
ClipMask *ClipMask::Create(const IRect &bounds) {
  if (bounds.isEmpty()) return nullptr;
  ClipMask *mask = new ClipMask;
  if (mask == nullptr) return nullptr;
  mask->bounds_ = bounds;
  mask->image_ = static_cast<uint8_t *>(RuntimeAllocZeroed(size_t(bounds.width()) * size_t(bounds.height())));
  if (mask->image_ == nullptr) {
    mask->unref();
    return nullptr;
  }
  return mask;
}

ClipMask::~ClipMask() { RuntimeFree(image_); }

// Tight box of the non-zero bytes inside area.
IRect ClipMask::coveredBounds(const IRect &area) const {
  IRect a = area;
  IRect out{0, 0, 0, 0};
  if (!a.intersect(bounds_)) return out;
  for (int32_t y = a.top; y < a.bottom; ++y) {
    const uint8_t *r = row(y);
    for (int32_t x = a.left; x < a.right; ++x) {
      if (r[x - bounds_.left] != 0) {
        out.join(IRect{x, y, x + 1, y + 1});
        // The rest of the row only matters beyond the current right edge.
        int32_t last = a.right - 1;
        while (last > x && r[last - bounds_.left] == 0) --last;
        out.join(IRect{last, y, last + 1, y + 1});
        break;
      }
    }
  }
  return out;
}

Blitter::~Blitter() {
  RuntimeFree(rowBuffer_);
  RuntimeFree(coverageBuffer_);
}

// Resolves the paint into a solid colour or a row source and gets the row
// buffers for the clip's width.
EFI_STATUS Blitter::init(Bitmap *bitmap, const IRect &clip, const ClipMask *mask, const Paint &paint,
                         const Matrix &deviceToLocal, RowSource *source) {
  bitmap_ = bitmap;
  clip_ = clip;
  if (bitmap == nullptr || bitmap->drawsNothing() || !clip_.intersect(bitmap->bounds())) {
    clip_.setEmpty();
    return EFI_SUCCESS;
  }
  mask_ = mask;
  source_ = source;
  shader_ = source ? nullptr : paint.getShader();
  colorFilter_ = paint.getColorFilter();
  deviceToLocal_ = deviceToLocal;
  srcMode_ = paint.getBlendMode() == BlendMode::kSrc;
  alpha_ = paint.getAlpha();
  if (source_ == nullptr && shader_ == nullptr) {
    Color c = paint.getColor();
    if (colorFilter_ != nullptr) c = colorFilter_->filterColor(c);
    solid_ = PremultiplyColor(c);
    opaqueSource_ = (solid_ >> 24) == 255;
    colorFilter_ = nullptr;
  } else {
    opaqueSource_ = alpha_ == 255 && colorFilter_ == nullptr &&
                    (source_ ? source_->isOpaque() : shader_->isOpaque());
    rowBuffer_ = static_cast<PMColor *>(RuntimeAllocZeroed(size_t(clip_.width()) * sizeof(PMColor)));
    if (rowBuffer_ == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  if (mask_ != nullptr) {
    coverageBuffer_ = static_cast<uint8_t *>(RuntimeAllocZeroed(size_t(clip_.width())));
    if (coverageBuffer_ == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// Colours for a row: shader or row source, colour filter, paint alpha.
const PMColor *Blitter::sourceRow(int32_t x, int32_t y, int32_t len) {
  if (source_ != nullptr) source_->sourceRow(x, y, len, rowBuffer_);
  else shader_->shadeRow(deviceToLocal_, x, y, len, rowBuffer_);
  if (colorFilter_ != nullptr) colorFilter_->filterRow(rowBuffer_, len, rowBuffer_);
  if (alpha_ != 255) {
    for (int32_t i = 0; i < len; ++i) rowBuffer_[i] = MulPixel(rowBuffer_[i], alpha_);
  }
  return rowBuffer_;
}

// Blends one clipped run: coverage is a constant, or per pixel from
// coverageRow when it is not null; the clip mask multiplies either.
void Blitter::blitRow(int32_t y, int32_t x, int32_t len, uint32_t coverage, const uint8_t *coverageRow) {
  if (mask_ != nullptr) {
    const uint8_t *m = mask_->row(y) + (x - mask_->bounds().left);
    for (int32_t i = 0; i < len; ++i) {
      uint32_t c = coverageRow ? coverageRow[i] : coverage;
      coverageBuffer_[i] = uint8_t(MulDiv255(c, m[i]));
    }
    coverageRow = coverageBuffer_;
  }
  uint32_t *d = bitmap_->getAddr32(x, y);
  const PMColor *s = rowBuffer_ != nullptr ? sourceRow(x, y, len) : nullptr;

  if (coverageRow == nullptr && coverage == 255) {
    if (s == nullptr) {
      if (opaqueSource_ || srcMode_) {
        FillRow(d, solid_, len);
      } else {
        BlendSolidRow(d, solid_, len);
      }
    } else if (srcMode_ || opaqueSource_) {
      memcpy(d, s, size_t(len) * 4);
    } else {
      BlendSrcOverRow(d, s, len);
    }
    return;
  }
  if (s == nullptr && !srcMode_) {
    if (coverageRow != nullptr) BlendSolidMaskRow(d, solid_, coverageRow, len);
    else BlendSolidRow(d, MulPixel(solid_, coverage), len);
    return;
  }
  for (int32_t i = 0; i < len; ++i) {
    uint32_t c = coverageRow ? coverageRow[i] : coverage;
    if (c == 0) continue;
    uint32_t src = s ? s[i] : solid_;
    if (srcMode_) {
      d[i] = c == 255 ? src : AddPixelSaturated(MulPixel(src, c), MulPixel(d[i], 255 - c));
    } else {
      d[i] = SrcOverPixel(c == 255 ? src : MulPixel(src, c), d[i]);
    }
  }
}

// Spans from the rasteriser arrive inside the clip box already; they are
// clipped again so that any sink input is safe.
void Blitter::blitSpans(int32_t y, const CoverageSpan *spans, int32_t count) {
  if (y < clip_.top || y >= clip_.bottom) return;
  for (int32_t i = 0; i < count; ++i) {
    int32_t x0 = spans[i].x, x1 = spans[i].x + spans[i].len;
    if (x0 < clip_.left) x0 = clip_.left;
    if (x1 > clip_.right) x1 = clip_.right;
    if (x0 < x1 && spans[i].coverage != 0) blitRow(y, x0, x1 - x0, spans[i].coverage, nullptr);
  }
}

// An opaque solid colour without a clip mask is stored row by row with no
// blending, which runs at memory speed.
void Blitter::blitRect(const IRect &rect) {
  IRect r = rect;
  if (!r.intersect(clip_)) return;
  if (rowBuffer_ == nullptr && mask_ == nullptr && (opaqueSource_ || srcMode_)) {
    for (int32_t y = r.top; y < r.bottom; ++y) FillRow(bitmap_->getAddr32(r.left, y), solid_, r.width());
    return;
  }
  for (int32_t y = r.top; y < r.bottom; ++y) blitRow(y, r.left, r.width(), 255, nullptr);
}

// A solid colour without a clip mask (text, shadows) goes straight to the
// mask kernel row by row.
void Blitter::blitMask(const Mask &mask) {
  IRect r = mask.bounds;
  if (mask.image == nullptr || !r.intersect(clip_)) return;
  const uint8_t *row = mask.image + size_t(r.top - mask.bounds.top) * mask.rowBytes + (r.left - mask.bounds.left);
  if (mask_ == nullptr && rowBuffer_ == nullptr && !srcMode_) {
    BlendSolidMaskRect(bitmap_->getAddr32(r.left, r.top), bitmap_->rowBytes(), solid_, row, mask.rowBytes, r.width(),
                       r.height());
    return;
  }
  for (int32_t y = r.top; y < r.bottom; ++y, row += mask.rowBytes) blitRow(y, r.left, r.width(), 0, row);
}

}  // namespace gfx
