/*
 * Fills runs of destination pixels with colours read from a bitmap. The constructor settles the
 * filter and whether the matrix is free of rotation, and sourceRow picks the nearest or bilinear
 * routine from that. Both routines take a short path when unrotated, since the whole run then
 * reads fixed bitmap rows, and otherwise map each pixel separately. Calls share only state set at
 * construction, so rows may be requested in any order.
 */
#include "sampler.h"

#include <cmath>

namespace gfx {

namespace {

// Float to an integer clamped to [lo, hi]; NaN gives lo.
inline int32_t ClampIndex(float v, int32_t lo, int32_t hi) {
  // The negated test catches NaN as well, and both limits are checked before the cast because
  // converting an out-of-range float is undefined.
  if (!(v >= float(lo))) return lo;
  if (v >= float(hi)) return hi;
  return int32_t(v);
}

}  // namespace

// The bitmap is held by reference, so it must outlive the sampler.
BitmapSampler::BitmapSampler(const Bitmap &bitmap, const IRect &src, const Matrix &deviceToBitmap, bool bilinear)
    : bitmap_(bitmap), src_(src), map_(deviceToBitmap), bilinear_(bilinear) {
  opaque_ = bitmap.isOpaque();
  linearRows_ = map_.isScaleTranslate();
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
      // Multiplying from the run's start, not adding du repeatedly, keeps rounding errors from
      // building up.
      float u = p.x + du * float(i);
      out[i] = row[ClampIndex(std::floor(u), src_.left, src_.right - 1)];
    }
    return;
  }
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
  auto sample = [&](float u, float v) {
    // Pixel centres lie at half coordinates: u = 3.25 becomes 2.75, so pixel 2 weighs 64 and pixel
    // 3 weighs 192.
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
    // Bounding both ends keeps every step between them within range of the fixed-point code; NaN
    // fails these tests too and takes the float route.
    if (!(std::fabs(u0) < 30000) || !(std::fabs(uEnd) < 30000) || !(std::fabs(p.y) < 30000)) {
      // The lambda subtracts the half pixel itself, so it gets p.x, not u0.
      for (int32_t i = 0; i < count; ++i) out[i] = sample(p.x + du * float(i), p.y);
      return;
    }
    float v = p.y - 0.5f, fv = std::floor(v);
    uint32_t fy = uint32_t((v - fv) * 256.0f + 0.5f);
    if (fy > 256) fy = 256;
    int32_t y0 = ClampIndex(fv, src_.top, src_.bottom - 1), y1 = ClampIndex(fv + 1, src_.top, src_.bottom - 1);
    const uint32_t *r0 = bitmap_.row(y0), *r1 = bitmap_.row(y1);
    int64_t u = int64_t(std::floor(u0 * 65536.0 + 0.5)), step = int64_t(std::floor(double(du) * 65536.0 + 0.5));
    for (int32_t i = 0; i < count; ++i, u += step) {
      // The shift rounds down for negatives too: u = -0.25 is -16384, giving pixel -1 with fx 192.
      int32_t ui = int32_t(u >> 16);
      uint32_t fx = uint32_t(((u & 0xFFFF) + 128) >> 8);
      int32_t x0 = ui < src_.left ? src_.left : (ui >= src_.right ? src_.right - 1 : ui);
      // Clamping each neighbour separately makes both the same pixel beyond an edge, so the
      // weights stop mattering there.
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
