/*
 * Fills a device row with bitmap pixels by mapping device pixel centres through a device-to-bitmap
 * matrix, taking either the nearest pixel or a blend of four neighbours. When the matrix only
 * scales and translates, a row stays at one source height, so the bilinear path blends in two
 * passes: across through a cached column table, then down between two cached rows. Those caches
 * are members that row calls rewrite, so calls on one sampler depend on shared state. When the
 * table cannot be used, pixels are sampled one at a time.
 */
#include "sampler.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {

// Where a device column reads: the two neighbours and the weight of the
// right one, repeated for the four channels of a pixel.
struct BitmapSampler::Column {
  // Both indices are already clamped to the source rectangle, so readers of the table index the
  // row without a bounds check.
  int32_t x0;
  int32_t x1;
  // Ranges from 0 to 256 inclusive, which is why a byte would not do. The four copies fill 8
  // bytes, so one load gives a pixel's channel weights.
  uint16_t weight[4];
};

namespace {

// out[i] = LerpPixel(a[i], b[i], f): one weight for the whole row.
void LerpRows(const PMColor *a, const PMColor *b, uint32_t f, int32_t count, PMColor *out) {
  // The pointers are equal when both vertical neighbours clamp to the same bitmap row; blending a
  // row with itself would give it back unchanged.
  if (f == 0 || a == b) {
    memcpy(out, a, size_t(count) * sizeof(PMColor));
    return;
  }
  int32_t i = 0;
#if defined(__SSE2__)
  // 16-bit lanes hold a * (256 - f) + b * f + 128 <= 65408.
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i wf = _mm_set1_epi16(int16_t(f)), wg = _mm_set1_epi16(int16_t(256 - f));
  for (; i + 4 <= count; i += 4) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wg),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wf));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wg),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wf));
    // The shift has to be logical: sums above 32767 would count as negative in an arithmetic one.
    // The results are at most 255, so the pack does not saturate.
    lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) out[i] = LerpPixel(a[i], b[i], f);
}

// Float to an integer clamped to [lo, hi]; NaN gives lo.
inline int32_t ClampIndex(float v, int32_t lo, int32_t hi) {
  // Written as a negated comparison so that NaN, which fails every comparison, leaves here. Limits
  // are tested before the cast because converting an out-of-range float to int is undefined.
  if (!(v >= float(lo))) return lo;
  if (v >= float(hi)) return hi;
  return int32_t(v);
}

}  // namespace

BitmapSampler::BitmapSampler(const Bitmap &bitmap, const IRect &src, const Matrix &deviceToBitmap, bool bilinear)
    : bitmap_(bitmap), src_(src), map_(deviceToBitmap), bilinear_(bilinear) {
  opaque_ = bitmap.isOpaque();
  linearRows_ = map_.isScaleTranslate();
}

BitmapSampler::~BitmapSampler() {
  RuntimeFree(columns_);
  RuntimeFree(across_[0]);
  RuntimeFree(across_[1]);
}

// Fills the column table for count device pixels from x, u the 16.16
// position of the first (less half a pixel) and step its increment; kept
// while x and count stay the same. False when the buffers cannot be had.
bool BitmapSampler::prepareColumns(int32_t x, int32_t count, int64_t u, int64_t step) {
  // The table also depends on the matrix and source rectangle, which are set in the constructor;
  // with those fixed, x alone determines u and step. After a failed allocation columns_ is null,
  // so a stale x and count cannot match.
  if (columns_ != nullptr && columnsX_ == x && columnsCount_ == count) return true;
  // Old contents need not survive growth, since the table is rebuilt below and the row buffers are
  // marked empty. A smaller count reuses the storage.
  if (count > columnsCapacity_) {
    RuntimeFree(columns_);
    RuntimeFree(across_[0]);
    RuntimeFree(across_[1]);
    columns_ = static_cast<Column *>(RuntimeAllocZeroed(size_t(count) * sizeof(Column)));
    across_[0] = static_cast<PMColor *>(RuntimeAllocZeroed(size_t(count) * sizeof(PMColor)));
    across_[1] = static_cast<PMColor *>(RuntimeAllocZeroed(size_t(count) * sizeof(PMColor)));
    if (columns_ == nullptr || across_[0] == nullptr || across_[1] == nullptr) {
      RuntimeFree(columns_);
      RuntimeFree(across_[0]);
      RuntimeFree(across_[1]);
      // The null pointers keep the destructor from freeing twice, and the zero capacity makes the
      // next call try the allocation again.
      columns_ = nullptr;
      across_[0] = across_[1] = nullptr;
      columnsCapacity_ = 0;
      return false;
    }
    columnsCapacity_ = count;
  }
  for (int32_t i = 0; i < count; ++i, u += step) {
    // The shift rounds down for negative positions too. With a left edge of 0, u = -16384 (-0.25)
    // gives ui = -1 and weight 192, and both neighbours clamp to column 0, repeating the edge
    // pixel.
    int32_t ui = int32_t(u >> 16);
    uint16_t fx = uint16_t(((u & 0xFFFF) + 128) >> 8);
    Column &c = columns_[i];
    c.x0 = ui < src_.left ? src_.left : (ui >= src_.right ? src_.right - 1 : ui);
    c.x1 = ui + 1 < src_.left ? src_.left : (ui + 1 >= src_.right ? src_.right - 1 : ui + 1);
    c.weight[0] = c.weight[1] = c.weight[2] = c.weight[3] = fx;
  }
  columnsX_ = x;
  columnsCount_ = count;
  // The buffered rows were computed with the previous table, so they are marked as holding no row.
  acrossRow_[0] = acrossRow_[1] = -1;
  return true;
}

// The across-lerps of bitmap row sy through the column table, computed
// into the buffer that does not hold row keep unless already there.
const PMColor *BitmapSampler::acrossRow(int32_t sy, int32_t keep) {
  for (int32_t k = 0; k < 2; ++k) {
    if (acrossRow_[k] == sy) return across_[k];
  }
  // When neither buffer holds keep, the first is overwritten. Moving from rows 4 and 5 to rows 5
  // and 6, row 5 is found above and row 6 replaces row 4, so one new row is computed.
  int32_t k = acrossRow_[0] == keep ? 1 : 0;
  const uint32_t *r = bitmap_.row(sy);
  const Column *c = columns_;
  PMColor *out = across_[k];
  int32_t count = columnsCount_, i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), k256 = _mm_set1_epi16(256);
  for (; i + 4 <= count; i += 4) {
    // The intrinsic takes its highest lane first, hence the descending indices.
    __m128i left = _mm_set_epi32(int(r[c[i + 3].x0]), int(r[c[i + 2].x0]), int(r[c[i + 1].x0]), int(r[c[i].x0]));
    __m128i right = _mm_set_epi32(int(r[c[i + 3].x1]), int(r[c[i + 2].x1]), int(r[c[i + 1].x1]), int(r[c[i].x1]));
    __m128i f0 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(c[i].weight)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c[i + 1].weight)));
    __m128i f1 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(c[i + 2].weight)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c[i + 3].weight)));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(left, zero), _mm_sub_epi16(k256, f0)),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(right, zero), f0));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(left, zero), _mm_sub_epi16(k256, f1)),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(right, zero), f1));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) out[i] = LerpPixel(r[c[i].x0], r[c[i].x1], c[i].weight[0]);
  acrossRow_[k] = sy;
  return out;
}

void BitmapSampler::sourceRow(int32_t x, int32_t y, int32_t count, PMColor *out) {
  if (bilinear_) bilinearRow(x, y, count, out);
  else nearestRow(x, y, count, out);
}

// The pixel whose area holds the mapped centre.
void BitmapSampler::nearestRow(int32_t x, int32_t y, int32_t count, PMColor *out) {
  if (linearRows_) {
    float du = map_.get(Matrix::kScaleX);
    Point p = map_.mapXY(float(x) + 0.5f, float(y) + 0.5f);
    int32_t sy = ClampIndex(std::floor(p.y), src_.top, src_.bottom - 1);
    const uint32_t *row = bitmap_.row(sy);
    for (int32_t i = 0; i < count; ++i) {
      // Multiplied out from the first centre instead of summed step by step, so rounding errors do
      // not build up along the row. With du = 0.5 and p.x = 0.25 the first three pixels read
      // columns 0, 0 and 1.
      float u = p.x + du * float(i);
      out[i] = row[ClampIndex(std::floor(u), src_.left, src_.right - 1)];
    }
    return;
  }
  // Under a general matrix one device row can cross several bitmap rows, so both coordinates are
  // mapped afresh for each pixel.
  for (int32_t i = 0; i < count; ++i) {
    Point p = map_.mapXY(float(x + i) + 0.5f, float(y) + 0.5f);
    int32_t sx = ClampIndex(std::floor(p.x), src_.left, src_.right - 1);
    int32_t sy = ClampIndex(std::floor(p.y), src_.top, src_.bottom - 1);
    out[i] = *bitmap_.getAddr32(sx, sy);
  }
}

// Four neighbours of the mapped centre (less half a pixel), weights in
// 1/256 steps, neighbours clamped to the source rectangle.
void BitmapSampler::bilinearRow(int32_t x, int32_t y, int32_t count, PMColor *out) {
  // Takes an unshifted position and removes the half pixel itself. For u = 2.3 that leaves 1.8:
  // columns 1 and 2, with weight 205 of 256 on column 2. A NaN coordinate yields transparent
  // black.
  auto sample = [&](float u, float v) {
    u -= 0.5f;
    v -= 0.5f;
    float fu = std::floor(u), fv = std::floor(v);
    if (!(fu == fu) || !(fv == fv)) return PMColor(0);
    uint32_t fx = uint32_t((u - fu) * 256.0f + 0.5f), fy = uint32_t((v - fv) * 256.0f + 0.5f);
    if (fx > 256) fx = 256;
    if (fy > 256) fy = 256;
    int32_t x0 = ClampIndex(fu, src_.left, src_.right - 1), x1 = ClampIndex(fu + 1, src_.left, src_.right - 1);
    int32_t y0 = ClampIndex(fv, src_.top, src_.bottom - 1), y1 = ClampIndex(fv + 1, src_.top, src_.bottom - 1);
    const uint32_t *r0 = bitmap_.row(y0), *r1 = bitmap_.row(y1);
    return BilinearPixel(r0[x0], r0[x1], r1[x0], r1[x1], fx, fy);
  };
  if (linearRows_) {
    // u steps in 16.16 fixed point; the row's v and weights are fixed once.
    float du = map_.get(Matrix::kScaleX);
    Point p = map_.mapXY(float(x) + 0.5f, float(y) + 0.5f);
    double u0 = double(p.x) - 0.5, uEnd = u0 + double(du) * count;
    // Both ends of the row are tested, which bounds the positions between them and keeps the whole
    // part within int32_t. The negated form also sends NaN to the per-pixel route.
    if (!(std::fabs(u0) < 30000) || !(std::fabs(uEnd) < 30000) || !(std::fabs(p.y) < 30000)) {
      for (int32_t i = 0; i < count; ++i) out[i] = sample(p.x + du * float(i), p.y);
      return;
    }
    float v = p.y - 0.5f, fv = std::floor(v);
    uint32_t fy = uint32_t((v - fv) * 256.0f + 0.5f);
    if (fy > 256) fy = 256;
    int32_t y0 = ClampIndex(fv, src_.top, src_.bottom - 1), y1 = ClampIndex(fv + 1, src_.top, src_.bottom - 1);
    const uint32_t *r0 = bitmap_.row(y0), *r1 = bitmap_.row(y1);
    // Rounded to the nearest 1/65536. For du = 0.5 and p.x = 0.25, u starts at -16384 and steps by
    // 32768, so the second pixel sits at 16384: columns 0 and 1, weight 64.
    int64_t u = int64_t(std::floor(u0 * 65536.0 + 0.5)), step = int64_t(std::floor(double(du) * 65536.0 + 0.5));
    if (count > 0 && prepareColumns(x, count, u, step)) {
      // Each call names the other row as the one to keep; otherwise the second could overwrite the
      // buffer that above points to, or the first could discard a row about to be needed.
      const PMColor *above = acrossRow(y0, y1);
      const PMColor *below = acrossRow(y1, y0);
      LerpRows(above, below, fy, count, out);
      return;
    }
    // Reached when the buffers could not be allocated or count is not positive. It uses the same
    // positions, clamping and weights as the table, but needs no memory.
    for (int32_t i = 0; i < count; ++i, u += step) {
      int32_t ui = int32_t(u >> 16);
      uint32_t fx = uint32_t(((u & 0xFFFF) + 128) >> 8);
      int32_t x0 = ui < src_.left ? src_.left : (ui >= src_.right ? src_.right - 1 : ui);
      int32_t x1 = ui + 1 < src_.left ? src_.left : (ui + 1 >= src_.right ? src_.right - 1 : ui + 1);
      out[i] = BilinearPixel(r0[x0], r0[x1], r1[x0], r1[x1], fx, fy);
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    Point p = map_.mapXY(float(x + i) + 0.5f, float(y) + 0.5f);
    out[i] = sample(p.x, p.y);
  }
}

}  // namespace gfx
