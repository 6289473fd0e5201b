// Canvas state and bad input: save/restore, clips, hostile coordinates and
// sizes, and running out of memory.
#include "canvas.h"

#include <gtest/gtest.h>

#include <limits>

#include "gfx/gfx_test_pool.h"

namespace {

using gfx::Bitmap;
using gfx::Canvas;
using gfx::IRect;
using gfx::Paint;
using gfx::Rect;
using gfx_test::LeakCheck;
using gfx_test::TestPool;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct CanvasFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(bitmap.allocPixels(32, 32), EFI_SUCCESS);
    canvas.setBitmap(&bitmap);
    // The first anti-aliased draw starts FreeType, which then stays.
    Paint warm;
    warm.setAntiAlias(true);
    canvas.drawCircle(4, 4, 2, warm);
    canvas.save();  // and the first save allocates the canvas's stack
    canvas.restore();
    bitmap.eraseColor(0);
  }
  int CountColor(uint32_t pm) {
    int n = 0;
    for (int y = 0; y < bitmap.height(); ++y)
      for (int x = 0; x < bitmap.width(); ++x) n += *bitmap.getAddr32(x, y) == pm;
    return n;
  }
  Bitmap bitmap;
  Canvas canvas;
};

TEST_F(CanvasFixture, SaveRestoreBringsBackMatrixAndClip) {
  EXPECT_EQ(canvas.getSaveCount(), 1);
  EXPECT_EQ(canvas.save(), 1);
  canvas.translate(5, 5);
  canvas.clipRect(Rect{0, 0, 10, 10});
  EXPECT_EQ(canvas.getDeviceClipBounds(), (IRect{5, 5, 15, 15}));
  canvas.save();
  canvas.rotate(45, 5, 5);
  canvas.clipRect(Rect{0, 0, 10, 10}, true);  // a rotated clip becomes a mask
  canvas.restore();
  EXPECT_EQ(canvas.getDeviceClipBounds(), (IRect{5, 5, 15, 15}));
  EXPECT_TRUE(canvas.getTotalMatrix().isTranslate());
  canvas.restoreToCount(1);
  canvas.restore();  // extra restores are ignored
  EXPECT_EQ(canvas.getSaveCount(), 1);
  EXPECT_EQ(canvas.getDeviceClipBounds(), (IRect{0, 0, 32, 32}));
  Paint red;
  red.setColor(0xFFFF0000);
  canvas.drawRect(Rect{0, 0, 32, 32}, red);
  EXPECT_EQ(CountColor(0xFFFF0000), 32 * 32);
}

TEST_F(CanvasFixture, AntiAliasedPathClipKeepsCoverage) {
  gfx::Path circle;
  circle.addCircle(16, 16, 10);
  canvas.clipPath(circle);
  EXPECT_EQ(canvas.getDeviceClipBounds(), (IRect{6, 6, 26, 26}));
  canvas.clear(0xFFFFFFFF);
  EXPECT_EQ(*bitmap.getAddr32(16, 16), 0xFFFFFFFFu);
  EXPECT_EQ(*bitmap.getAddr32(2, 2), 0u);
  uint32_t edge = *bitmap.getAddr32(6, 16);  // the circle covers part of this pixel
  EXPECT_GT(edge >> 24, 0u);
  EXPECT_LT(edge >> 24, 255u);
  // A second clip multiplies into the first.
  canvas.clipRect(Rect{16, 0, 32, 32});
  EXPECT_EQ(canvas.getDeviceClipBounds(), (IRect{16, 6, 26, 26}));
}

TEST_F(CanvasFixture, HostileInputDrawsNothing) {
  LeakCheck leaks;
  Paint paint;
  paint.setColor(0xFF00FF00);
  paint.setAntiAlias(true);
  canvas.drawRect(Rect{kNaN, 0, 10, 10}, paint);
  canvas.drawRect(Rect{0, 0, kInf, 10}, paint);
  canvas.drawRoundRect(Rect{0, 0, 10, 10}, kNaN, 3, paint);
  canvas.drawLine(0, 0, kNaN, 5, paint);
  canvas.drawPoints(Canvas::kPolygon, 3, nullptr, paint);
  canvas.drawText(nullptr, 4, 0, 0, paint);
  canvas.drawText(u"abc", 3, 0, 10, paint);  // no typeface
  gfx::Path bad;
  bad.moveTo(0, 0);
  bad.lineTo(kNaN, 4);
  bad.lineTo(5, 5);
  EXPECT_TRUE(bad.failed());
  canvas.drawPath(bad, paint);
  Bitmap none;
  canvas.drawBitmap(none, 0, 0);
  canvas.drawBitmapRect(bitmap, nullptr, Rect{0, 0, 0, 10});
  IRect outside{40, 40, 50, 50};
  canvas.drawBitmapRect(bitmap, &outside, Rect{0, 0, 10, 10});
  canvas.save();
  canvas.scale(kNaN, 1);
  canvas.drawRect(Rect{0, 0, 10, 10}, paint);
  canvas.restore();
  canvas.save();
  canvas.scale(0, 0);  // degenerate matrix
  canvas.drawCircle(5, 5, 5, paint);
  canvas.restore();
  EXPECT_EQ(CountColor(0), 32 * 32);
  // Huge coordinates are clamped and clipped, never overrun.
  canvas.drawRect(Rect{-1e30f, -1e30f, 1e30f, 1e30f}, paint);
  EXPECT_EQ(CountColor(0xFF00FF00), 32 * 32);
  gfx::Path far;
  far.moveTo(-1e20f, 3);
  far.lineTo(1e20f, 3);
  far.lineTo(1e20f, 1e20f);
  canvas.drawPath(far, paint);

  // Curves that come back to their start, stroked (these once crashed
  // FreeType's stroker through an empty sub-path).
  Paint stroke(paint);
  stroke.setStyle(Paint::kStroke);
  stroke.setStrokeWidth(2);
  gfx::Path loop;
  loop.moveTo(0, 0);
  loop.quadTo(-1048576, 0, 0, 0);
  loop.moveTo(5, 5);
  loop.cubicTo(5, 5, 5, 5, 5, 5);
  loop.close();
  canvas.drawPath(loop, stroke);

  Canvas orphan;  // no bitmap
  orphan.drawRect(Rect{0, 0, 5, 5}, paint);
  orphan.clear(0xFFFFFFFF);
  EXPECT_TRUE(orphan.isClipEmpty());
}

TEST_F(CanvasFixture, NaNClipEmptiesTheClip) {
  EXPECT_FALSE(canvas.clipRect(Rect{kNaN, 0, 4, 4}));
  EXPECT_TRUE(canvas.isClipEmpty());
  canvas.clear(0xFFFFFFFF);
  EXPECT_EQ(CountColor(0), 32 * 32);
}

TEST_F(CanvasFixture, OutOfMemoryDrawsNothingAndLeaksNothing) {
  Paint paint;
  paint.setAntiAlias(true);
  paint.setStyle(Paint::kStroke);
  paint.setStrokeWidth(3);
  canvas.drawCircle(16, 16, 8, paint);  // warms the FreeType library
  bitmap.eraseColor(0);
  for (int budget = 0; budget < 12; ++budget) {
    LeakCheck leaks;
    TestPool::FailAfter(budget);
    canvas.save();
    gfx::Path circle;
    circle.addCircle(16, 16, 6);
    canvas.clipPath(circle);
    canvas.drawCircle(16, 16, 8, paint);
    canvas.restore();
    TestPool::AllowAll();
  }
  // Saves the pool refuses are still counted and balanced.
  TestPool::FailAfter(0);
  for (int i = 0; i < 40; ++i) canvas.save();
  TestPool::AllowAll();
  EXPECT_EQ(canvas.getSaveCount(), 41);
  canvas.restoreToCount(1);
  EXPECT_EQ(canvas.getSaveCount(), 1);
}

TEST(PathTest, ContoursArcsAndCopies) {
  LeakCheck leaks;
  gfx::Path p;
  p.lineTo(5, 5);  // starts at the origin
  p.close();
  p.lineTo(1, 1);  // after a close the contour starts at the last move
  gfx::Path::Iter it(p);
  gfx::Point pts[4];
  EXPECT_EQ(it.next(pts), gfx::Path::kMove);
  EXPECT_EQ(pts[0].x, 0);
  EXPECT_EQ(it.next(pts), gfx::Path::kLine);
  EXPECT_EQ(it.next(pts), gfx::Path::kClose);
  EXPECT_EQ(it.next(pts), gfx::Path::kMove);
  EXPECT_EQ(it.next(pts), gfx::Path::kLine);
  EXPECT_EQ(pts[0].x, 0);
  EXPECT_EQ(it.next(pts), gfx::Path::kDone);

  gfx::Path arc;
  arc.arcTo(Rect{0, 0, 20, 20}, 0, 90, true);  // quarter circle from (20, 10) to (10, 20)
  Rect b = arc.getBounds();
  EXPECT_FLOAT_EQ(b.right, 20);
  EXPECT_NEAR(b.bottom, 20, 1e-5);
  EXPECT_EQ(arc.countVerbs(), 2u);
  gfx::Path copy;
  ASSERT_EQ(copy.copyFrom(arc), EFI_SUCCESS);
  EXPECT_EQ(copy.countPoints(), arc.countPoints());
  TestPool::FailAfter(0);
  gfx::Path big;
  for (int i = 0; i < 100; ++i) big.lineTo(float(i), 1);
  TestPool::AllowAll();
  EXPECT_TRUE(big.failed());
}

// Once a path has failed, later moves, closes and segments change nothing;
// a segment after a close must not look for a move that was never stored
// (it read past the points, seen under the address sanitiser).
TEST(PathTest, FailedPathTakesNoMoreSegments) {
  LeakCheck leaks;
  struct Case {
    const char *name;
    bool outOfMemory;  // fail through the pool instead of a NaN
  };
  for (const Case &c : {Case{"nan", false}, Case{"pool", true}}) {
    SCOPED_TRACE(c.name);
    gfx::Path p;
    p.moveTo(0, 0);
    for (int i = 1; i < 16; ++i) p.lineTo(float(i), 1);  // the points fill their first block
    ASSERT_EQ(p.countPoints(), 16u);
    if (c.outOfMemory) TestPool::FailAfter(0);
    p.lineTo(c.outOfMemory ? 99.0f : kNaN, 2);
    EXPECT_TRUE(p.failed());
    p.moveTo(5, 5);
    p.close();
    p.lineTo(7, 7);
    p.quadTo(1, 2, 3, 4);
    TestPool::AllowAll();
    EXPECT_TRUE(p.failed());
    EXPECT_EQ(p.countPoints(), 16u);
    EXPECT_EQ(p.countVerbs(), 16u);
  }
}

}  // namespace
