// Blur against a directly computed gaussian, the blur styles, and the
// colour matrix on fills and bitmap draws.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "canvas.h"
#include "color_filter.h"
#include "gfx/gfx_test_pool.h"
#include "mask_filter.h"

namespace {

using gfx::BlurMaskFilter;
using gfx::Canvas;
using gfx::Paint;
using gfx::Rect;

// Alpha of a white square blurred by a true gaussian of sigma, at (x, y).
double ReferenceBlur(const Rect &r, double sigma, double x, double y) {
  auto axis = [sigma](double lo, double hi, double c) {
    return 0.5 * (std::erf((hi - c) / (sigma * std::sqrt(2.0))) - std::erf((lo - c) / (sigma * std::sqrt(2.0))));
  };
  return 255.0 * axis(r.left, r.right, x + 0.5) * axis(r.top, r.bottom, y + 0.5);
}

// Blur of radius 10 (sigma 6.27) against the gaussian: three box passes
// stay within mean 1.0 and max 8 alpha steps.
TEST(BlurTest, NormalBlurApproximatesTheGaussian) {
  gfx::Bitmap bitmap;
  ASSERT_EQ(bitmap.allocPixels(100, 100), EFI_SUCCESS);
  Canvas canvas(&bitmap);
  BlurMaskFilter *blur = BlurMaskFilter::Create(BlurMaskFilter::kNormal, 10);
  Paint paint;
  paint.setColor(0xFFFFFFFF);
  paint.setMaskFilter(blur);
  blur->unref();
  Rect square{30, 30, 70, 70};
  canvas.drawRect(square, paint);
  double sum = 0;
  int maxDiff = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      int ours = int(*bitmap.getAddr32(x, y) >> 24);
      int diff = std::abs(ours - int(std::lround(ReferenceBlur(square, blur->sigma(), x, y))));
      sum += diff;
      maxDiff = std::max(maxDiff, diff);
    }
  }
  EXPECT_LE(sum / 10000, 1.0);
  EXPECT_LE(maxDiff, 8);
}

TEST(BlurTest, StylesSplitInsideAndOutside) {
  struct Case {
    BlurMaskFilter::BlurStyle style;
    bool centreFull, centreEmpty, outsideSome;
  } cases[] = {
      {BlurMaskFilter::kSolid, true, false, true},
      {BlurMaskFilter::kOuter, false, true, true},
      {BlurMaskFilter::kInner, true, false, false},
  };
  for (const auto &c : cases) {
    gfx_test::LeakCheck leaks;
    gfx::Bitmap bitmap;
    ASSERT_EQ(bitmap.allocPixels(60, 60), EFI_SUCCESS);
    Canvas canvas(&bitmap);
    BlurMaskFilter *blur = BlurMaskFilter::Create(c.style, 4);
    Paint paint;
    paint.setMaskFilter(blur);
    blur->unref();
    canvas.drawRect(Rect{15, 15, 45, 45}, paint);
    uint32_t centre = *bitmap.getAddr32(30, 30) >> 24, outside = *bitmap.getAddr32(13, 30) >> 24;
    EXPECT_EQ(centre == 255, c.centreFull) << int(c.style);
    EXPECT_EQ(centre == 0, c.centreEmpty) << int(c.style);
    EXPECT_EQ(outside > 0, c.outsideSome) << int(c.style);
  }
}

// A blurred shape far wider than the canvas (a banner stretched past the
// screen) is blurred only where it can reach the clip, so it still draws.
TEST(BlurTest, ShapesBeyondTheCanvasStillDraw) {
  gfx::Bitmap image;
  ASSERT_EQ(image.allocPixels(4, 4), EFI_SUCCESS);
  image.eraseColor(0xFFFFFFFF);
  image.setOpaque(true);
  struct Case {
    const char *name;
    Rect shape;
    bool bitmap;
  } cases[] = {
      {"rect", Rect{-40000, 8, 40000, 24}, false},
      {"bitmapRect", Rect{-40000, 8, 40000, 24}, true},
      {"bitmapRectTall", Rect{8, -40000, 24, 40000}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gfx_test::LeakCheck leaks;
    gfx::Bitmap bitmap;
    ASSERT_EQ(bitmap.allocPixels(32, 32), EFI_SUCCESS);
    Canvas canvas(&bitmap);
    BlurMaskFilter *blur = BlurMaskFilter::Create(BlurMaskFilter::kNormal, 3);
    Paint paint;
    paint.setColor(0xFFFFFFFF);
    paint.setMaskFilter(blur);
    blur->unref();
    if (c.bitmap) canvas.drawBitmapRect(image, nullptr, c.shape, &paint);
    else canvas.drawRect(c.shape, paint);
    EXPECT_GT(*bitmap.getAddr32(16, 16) >> 24, 250u);
    EXPECT_EQ(*bitmap.getAddr32(c.shape.left < 0 ? 16 : 1, c.shape.left < 0 ? 1 : 16), 0u);
  }
}

TEST(ColorMatrixTest, GrayscaleAndAlphaOnFillsAndBitmaps) {
  // Luminance weights into all three colour rows, alpha halved, blue offset.
  const float m[20] = {0.299f, 0.587f, 0.114f, 0, 0,  0.299f, 0.587f, 0.114f, 0, 0,
                       0.299f, 0.587f, 0.114f, 0, 10, 0,      0,      0,      0.5f, 0};
  gfx::ColorMatrixFilter *filter = gfx::ColorMatrixFilter::Create(m);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->filterColor(0xFFFF0000), 0x804C4C56u);
  EXPECT_EQ(filter->filterColor(0xFFFFFFFF), 0x80FFFFFFu) << "clamped at 255";

  gfx::Bitmap src, dst;
  ASSERT_EQ(src.allocPixels(4, 4), EFI_SUCCESS);
  src.eraseColor(0xFFFF0000);
  ASSERT_EQ(dst.allocPixels(4, 4), EFI_SUCCESS);
  Canvas canvas(&dst);
  Paint paint;
  paint.setColorFilter(filter);
  filter->unref();
  paint.setBlendMode(gfx::BlendMode::kSrc);
  canvas.drawBitmap(src, 0, 0, &paint);
  // Pixels are stored premultiplied: compare the stored words.
  EXPECT_EQ(*dst.getAddr32(1, 1), gfx::PremultiplyColor(0x804C4C56u));
  paint.setColor(0xFF0000FF);
  canvas.drawRect(Rect{0, 0, 4, 4}, paint);
  EXPECT_EQ(*dst.getAddr32(2, 2), gfx::PremultiplyColor(filter->filterColor(0xFF0000FF)));
}

}  // namespace
