// The fast box-blur cascade against the plain one (equal to the byte), and
// the blur mask filter against pixman's separable gaussian convolution.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "box_blur.h"
#include "canvas.h"
#include "gfx/gfx_test_pool.h"
#include "mask_filter.h"

namespace {

using gfx::BoxWindow;
using gfx::Mask;

// A mask with blocks of 0, 255 and random coverage, as shapes and glyphs
// give, with rowBytes beyond its width.
std::vector<uint8_t> RandomMask(std::mt19937 &rng, int32_t w, int32_t h, uint32_t rowBytes) {
  std::vector<uint8_t> image(size_t(rowBytes) * size_t(h), 0xAB);  // padding must not leak in
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t kind = ((x / 5) + (y / 3) * 7 + rng() % 2) % 3;
      image[size_t(y) * rowBytes + size_t(x)] = uint8_t(kind == 0 ? 0 : kind == 1 ? 255 : rng() % 256);
    }
  }
  return image;
}

TEST(BoxBlurTest, FastCascadeMatchesPlainCascade) {
  struct Case {
    int32_t w, h;
    BoxWindow windows[3];
  } cases[] = {
      {1, 1, {{0, 0}, {0, 0}, {0, 0}}},          // one pixel, identity windows
      {17, 3, {{4, 3}, {3, 4}, {4, 4}}},         // even box (radius 10), odd sizes
      {40, 33, {{1, 1}, {1, 1}, {1, 1}}},
      {5, 70, {{16, 16}, {16, 16}, {16, 16}}},   // radius 30: windows longer than the shape
      {64, 16, {{0, 2}, {2, 0}, {1, 1}}},        // one-sided windows
      {40, 30, {{92, 92}, {92, 92}, {92, 92}}},  // the widest window of the fast path
      {129, 47, {{7, 6}, {6, 7}, {7, 7}}},
  };
  std::mt19937 rng(19);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " window " << c.windows[0].before << "+"
                                    << c.windows[0].after);
    gfx_test::LeakCheck leaks;
    int32_t margin = 0;
    for (const BoxWindow &b : c.windows) margin += b.before > b.after ? b.before : b.after;
    uint32_t rowBytes = uint32_t(c.w) + 3;
    std::vector<uint8_t> image = RandomMask(rng, c.w, c.h, rowBytes);
    Mask src{image.data(), gfx::IRect{-3, 5, -3 + c.w, 5 + c.h}, rowBytes};
    Mask plain{};
    ASSERT_EQ(gfx::BoxBlurPlain(src, margin, c.windows, &plain), EFI_SUCCESS);
    ASSERT_EQ(plain.bounds.width(), c.w + 2 * margin);
    // With AVX2 where the processor has it, and SSE2 alone.
    for (bool avx2 : {true, false}) {
      SCOPED_TRACE(avx2 ? "avx2" : "sse2");
      Mask fast{};
      ASSERT_EQ(gfx::BoxBlurFast(src, margin, c.windows, &fast, avx2), EFI_SUCCESS);
      ASSERT_EQ(fast.bounds.left, plain.bounds.left);
      ASSERT_EQ(fast.bounds.bottom, plain.bounds.bottom);
      bool anyCoverage = false;
      for (int32_t y = 0; y < plain.bounds.height(); ++y) {
        for (int32_t x = 0; x < plain.bounds.width(); ++x) {
          uint8_t p = plain.image[size_t(y) * plain.rowBytes + size_t(x)];
          anyCoverage |= p != 0;
          ASSERT_EQ(fast.image[size_t(y) * fast.rowBytes + size_t(x)], p) << "at " << x << "," << y;
        }
      }
      EXPECT_TRUE(anyCoverage);
      RuntimeFree(fast.image);
    }
    RuntimeFree(plain.image);
  }
}

// Uniform coverage stays uniform inside (the division rounds exactly), and
// windows past the fast path's limit go to the plain one.
TEST(BoxBlurTest, ExactDivisionAndFallback) {
  gfx_test::LeakCheck leaks;
  std::vector<uint8_t> image(64 * 64);
  for (uint32_t v : {1u, 77u, 128u, 254u, 255u}) {
    SCOPED_TRACE(v);
    std::fill(image.begin(), image.end(), uint8_t(v));
    Mask src{image.data(), gfx::IRect{0, 0, 64, 64}, 64};
    BoxWindow windows[3] = {{5, 4}, {4, 5}, {5, 5}};
    Mask out{};
    ASSERT_EQ(gfx::BoxBlurFast(src, 14, windows, &out), EFI_SUCCESS);
    EXPECT_EQ(out.image[size_t(14 + 32) * out.rowBytes + 14 + 32], v);
    RuntimeFree(out.image);
  }
  Mask src{image.data(), gfx::IRect{0, 0, 8, 8}, 64};
  BoxWindow wide[3] = {{93, 92}, {1, 1}, {1, 1}};
  Mask out{};
  EXPECT_EQ(gfx::BoxBlurFast(src, 200, wide, &out), EFI_UNSUPPORTED);
  BoxWindow negative[3] = {{-1, 1}, {1, 1}, {1, 1}};
  EXPECT_EQ(gfx::BoxBlurFast(src, 4, negative, &out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::BoxBlurPlain(src, 4, negative, &out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::BoxBlurPlain(src, -1, wide, &out), EFI_INVALID_PARAMETER);
}

// pixman's gaussian has sigma = scale / sqrt(2); one pass along each axis
// (a one-pixel box across the other axis keeps it as it is).
pixman_image_t *PixmanGaussian(pixman_image_t *src, int32_t w, int32_t h, double sigma) {
  pixman_image_t *tmp = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
  pixman_image_t *out = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
  pixman_fixed_t scale = pixman_double_to_fixed(sigma * std::sqrt(2.0)), one = pixman_int_to_fixed(1);
  for (int axis = 0; axis < 2; ++axis) {
    int n = 0;
    pixman_fixed_t *params = pixman_filter_create_separable_convolution(
        &n, axis == 0 ? scale : one, axis == 0 ? one : scale, axis == 0 ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_BOX,
        axis == 0 ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE,
        axis == 0 ? PIXMAN_KERNEL_GAUSSIAN : PIXMAN_KERNEL_IMPULSE,
        axis == 0 ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_GAUSSIAN, 0, 0);
    pixman_image_t *from = axis == 0 ? src : tmp;
    pixman_image_set_filter(from, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, axis == 0 ? tmp : out, 0, 0, 0, 0, 0, 0, w, h);
    free(params);
  }
  pixman_image_unref(tmp);
  return out;
}

// Alpha of a white rectangle blurred through the canvas, against pixman's
// gaussian of the same sigma: mean difference at most 1 step, max 6.
TEST(BoxBlurTest, BlurStaysNearPixmansGaussian) {
  struct Case {
    float radius;
    int32_t w, h;
  } cases[] = {{3, 24, 16}, {10, 120, 90}, {30, 140, 60}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.radius);
    int32_t pad = int32_t(c.radius * 3);
    int32_t W = c.w + 2 * pad, H = c.h + 2 * pad;
    gfx::Bitmap bitmap;
    ASSERT_EQ(bitmap.allocPixels(W, H), EFI_SUCCESS);
    gfx::Canvas canvas(&bitmap);
    gfx::BlurMaskFilter *blur = gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::kNormal, c.radius);
    gfx::Paint paint;
    paint.setColor(0xFFFFFFFF);
    paint.setMaskFilter(blur);
    canvas.drawRect(gfx::Rect::MakeXYWH(float(pad), float(pad), float(c.w), float(c.h)), paint);

    pixman_image_t *shape = pixman_image_create_bits(PIXMAN_a8, W, H, nullptr, 0);
    pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    pixman_rectangle16_t rect{int16_t(pad), int16_t(pad), uint16_t(c.w), uint16_t(c.h)};
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, shape, &white, 1, &rect);
    pixman_image_t *reference = PixmanGaussian(shape, W, H, blur->sigma());
    const uint8_t *ref = reinterpret_cast<const uint8_t *>(pixman_image_get_data(reference));
    int stride = pixman_image_get_stride(reference);
    double sum = 0;
    int maxDiff = 0;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        int diff = std::abs(int(*bitmap.getAddr32(x, y) >> 24) - int(ref[size_t(y) * size_t(stride) + size_t(x)]));
        sum += diff;
        maxDiff = std::max(maxDiff, diff);
      }
    }
    EXPECT_LE(sum / (double(W) * H), 1.0);
    EXPECT_LE(maxDiff, 6);
    pixman_image_unref(reference);
    pixman_image_unref(shape);
    blur->unref();
  }
}

}  // namespace
