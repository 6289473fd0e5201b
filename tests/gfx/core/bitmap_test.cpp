/*
 * Takes bitmaps through size checks, allocation from the pool, erasing, reading back and release.
 * Where a LeakCheck is used it is declared ahead of the bitmaps, so they are destroyed first and
 * have given up their memory when it ends. The pool's failure switch is static, so a test that
 * sets it must clear it again.
 */
#include "bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "canvas.h"
#include "gfx/gfx_test_pool.h"

namespace {

using gfx::Bitmap;
using gfx_test::LeakCheck;
using gfx_test::TestPool;

// At 4 bytes a pixel a 10-wide row needs 40 bytes, so 39 is too short and 42 is no multiple of 4.
// SIZE_MAX - 3 is a multiple of 4 and passes both of those checks, leaving only the overflow check
// to reject it. A rowBytes of 0 is not taken as too short, and 16384 is the largest side accepted.
TEST(BitmapTest, SizesAreValidatedBeforeAnyAllocation) {
  struct Case {
    int32_t w, h;
    size_t rowBytes;
    EFI_STATUS expected;
  } cases[] = {
      {-1, 10, 0, EFI_INVALID_PARAMETER},
      {10, -5, 0, EFI_INVALID_PARAMETER},
      {16385, 1, 0, EFI_INVALID_PARAMETER},
      {1, 16385, 0, EFI_INVALID_PARAMETER},
      {10, 10, 39, EFI_INVALID_PARAMETER},       // shorter than a row
      {10, 10, 42, EFI_INVALID_PARAMETER},       // not whole pixels
      {10, 10, SIZE_MAX - 3, EFI_INVALID_PARAMETER},  // rowBytes * height would overflow
      {0, 0, 0, EFI_SUCCESS},
      {16384, 1, 0, EFI_SUCCESS},
  };
  for (const auto &c : cases) {
    LeakCheck leaks;
    Bitmap b;
    EXPECT_EQ(b.setInfo(c.w, c.h, c.rowBytes), c.expected) << c.w << "x" << c.h << " row " << c.rowBytes;
  }
  LeakCheck leaks;
  Bitmap empty;
  EXPECT_EQ(empty.allocPixels(0, 7), EFI_SUCCESS);
  EXPECT_TRUE(empty.drawsNothing());
  EXPECT_EQ(empty.pixels(), nullptr);
}

TEST(BitmapTest, AllocationComesZeroedFromThePoolAndIsReturned) {
  LeakCheck leaks;
  {
    Bitmap b;
    ASSERT_EQ(b.allocPixels(7, 3), EFI_SUCCESS);
    EXPECT_EQ(b.rowBytes(), 28u);
    EXPECT_EQ(*b.getAddr32(6, 2), 0u);
    EXPECT_TRUE(b.ownsPixels());
  }
  TestPool::FailAfter(0);
  Bitmap b;
  // EXPECT rather than ASSERT, so that a failure here still reaches AllowAll.
  EXPECT_EQ(b.allocPixels(8, 8), EFI_OUT_OF_RESOURCES);
  TestPool::AllowAll();
  EXPECT_TRUE(b.drawsNothing());
}

// The opaque flag promises something about the pixels the bitmap held;
// new (transparent) pixels after a reset or a new size must not inherit it,
// or a blit copies them over the destination instead of blending.
TEST(BitmapTest, NewPixelsDropTheOpaquePromise) {
  LeakCheck leaks;
  Bitmap dst;
  ASSERT_EQ(dst.allocPixels(4, 4), EFI_SUCCESS);
  struct Case {
    const char *name;
    void (*renew)(Bitmap *b);
  } cases[] = {
      {"allocPixels", [](Bitmap *b) { ASSERT_EQ(b->allocPixels(4, 4), EFI_SUCCESS); }},
      {"reset", [](Bitmap *b) {
         b->reset();
         ASSERT_EQ(b->allocPixels(4, 4), EFI_SUCCESS);
       }},
      {"setInfo", [](Bitmap *b) {
         ASSERT_EQ(b->setInfo(4, 4), EFI_SUCCESS);
         ASSERT_EQ(b->allocPixels(), EFI_SUCCESS);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap src;
    ASSERT_EQ(src.allocPixels(2, 2), EFI_SUCCESS);
    src.eraseColor(0xFF0000FF);
    src.setOpaque(true);
    c.renew(&src);
    EXPECT_FALSE(src.isOpaque());
    dst.eraseColor(0xFFFF0000);
    gfx::Canvas canvas(&dst);
    canvas.drawBitmap(src, 0, 0);
    EXPECT_EQ(dst.getColor(1, 1), 0xFFFF0000u);  // transparent pixels leave the red
  }
}

TEST(BitmapTest, EraseStoresPremultipliedAndGetColorUnpremultiplies) {
  Bitmap b;
  ASSERT_EQ(b.allocPixels(4, 4), EFI_SUCCESS);
  b.eraseColor(0x80FF0000);
  // Red is stored as 255 * 128 / 255 = 128, and dividing by alpha brings back 255.
  EXPECT_EQ(*b.getAddr32(0, 0), 0x80800000u);
  EXPECT_EQ(b.getColor(3, 3), 0x80FF0000u);
  EXPECT_EQ(b.getColor(4, 0), 0u) << "outside";
  b.eraseArea(gfx::IRect{-5, -5, 2, 2}, 0xFF00FF00);
  EXPECT_EQ(*b.getAddr32(1, 1), 0xFF00FF00u);
  EXPECT_EQ(*b.getAddr32(2, 2), 0x80800000u);
  EXPECT_EQ(gfx::PremultiplyColor(0x00FFFFFF), 0u);
  // With rounding to nearest, 0x33 (51) at alpha 127 is stored as 25 and comes back as 50, hence
  // the tolerance of one.
  gfx::Color back = gfx::UnpremultiplyColor(gfx::PremultiplyColor(0x7F336699));
  EXPECT_EQ(back >> 24, 0x7Fu);
  for (int shift = 0; shift < 24; shift += 8) {
    EXPECT_LE(std::abs(int((back >> shift) & 0xFF) - int((0x7F336699u >> shift) & 0xFF)), 1) << "rounding only";
  }
}

TEST(BitmapTest, AttachedPixelsWithRowPaddingAreNotFreed) {
  LeakCheck leaks;
  uint32_t pixels[3 * 8] = {};
  Bitmap b;
  // 32 bytes are 8 array elements, so pixels[9] is pixel (1, 1) and pixels[2] is the first padding
  // element of row 0.
  ASSERT_EQ(b.installPixels(2, 3, pixels, 32), EFI_SUCCESS);
  b.eraseColor(0xFF112233);
  EXPECT_EQ(pixels[0], 0xFF112233u);
  EXPECT_EQ(pixels[9], 0xFF112233u);
  EXPECT_EQ(pixels[2], 0u) << "padding untouched";
  EXPECT_FALSE(b.ownsPixels());
  b.reset();
  EXPECT_EQ(pixels[0], 0xFF112233u);
}

}  // namespace
