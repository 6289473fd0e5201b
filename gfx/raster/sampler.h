// Bitmap sampling for scaled and transformed bitmap draws: each device pixel
// centre maps back into the bitmap, which is read nearest or bilinear, with
// coordinates clamped to the source rectangle so that edges do not bleed.
#pragma once

#include <cstdint>

#include "bitmap.h"
#include "blend.h"
#include "gfx_geometry.h"

namespace gfx {

class BitmapSampler : public RowSource {
 public:
  // deviceToBitmap maps device coordinates to bitmap pixel coordinates
  // (pixel (i, j) spans [i, i + 1) x [j, j + 1)); src is the readable part,
  // already inside the bitmap and not empty.
  BitmapSampler(const Bitmap &bitmap, const IRect &src, const Matrix &deviceToBitmap, bool bilinear);
  ~BitmapSampler();
  BitmapSampler(const BitmapSampler &) = delete;
  BitmapSampler &operator=(const BitmapSampler &) = delete;

  void sourceRow(int32_t x, int32_t y, int32_t count, PMColor *out) override;
  bool isOpaque() const override { return opaque_; }

 private:
  struct Column;
  void nearestRow(int32_t x, int32_t y, int32_t count, PMColor *out);
  void bilinearRow(int32_t x, int32_t y, int32_t count, PMColor *out);
  bool prepareColumns(int32_t x, int32_t count, int64_t u, int64_t step);
  const PMColor *acrossRow(int32_t sy, int32_t keep);

  const Bitmap &bitmap_;
  IRect src_;
  Matrix map_;
  bool bilinear_;
  bool opaque_;
  bool linearRows_;  // no rotation or skew: u depends on x only, v on y only

  // Bilinear rows without rotation reuse work between rows: the columns
  // and weights of a run of device pixels are the same on every row, and
  // the across-lerps of a bitmap row serve every device row that reads it.
  Column *columns_ = nullptr;
  int32_t columnsX_ = 0;
  int32_t columnsCount_ = 0;
  int32_t columnsCapacity_ = 0;
  PMColor *across_[2] = {nullptr, nullptr};
  int32_t acrossRow_[2] = {-1, -1};  // bitmap row each buffer holds, -1 none
};

// a + (b - a) * f / 256 on all four channels, f in 0..256; two channels per
// 32-bit word, 16 bits apart, so products of at most 255 * 256 never meet.
inline PMColor LerpPixel(PMColor a, PMColor b, uint32_t f) {
  uint32_t g = 256 - f;
  uint32_t rb = (((a & 0x00FF00FF) * g + (b & 0x00FF00FF) * f + 0x00800080) >> 8) & 0x00FF00FF;
  uint32_t ag = ((((a >> 8) & 0x00FF00FF) * g + ((b >> 8) & 0x00FF00FF) * f + 0x00800080)) & 0xFF00FF00;
  return rb | ag;
}

// One bilinear sample of four premultiplied pixels (p10 right of p00, p01
// below it) with weights fx, fy in 0..256: across first, then down.
inline PMColor BilinearPixel(PMColor p00, PMColor p10, PMColor p01, PMColor p11, uint32_t fx, uint32_t fy) {
  return LerpPixel(LerpPixel(p00, p10, fx), LerpPixel(p01, p11, fx), fy);
}

}  // namespace gfx
