/*
 * Checks rectangle and matrix arithmetic by value, with no bitmap or canvas involved. Rectangle
 * cases compare both the returned flag and the rectangle left behind, since a refused operation
 * must leave its target as it was. Matrix cases map known points, comparing within a tolerance
 * where sines or an inverse bring rounding.
 */
#include "gfx_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using gfx::IRect;
using gfx::Matrix;
using gfx::Point;
using gfx::Rect;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RectTest, IntersectJoinOverlapContainTable) {
  struct Case {
    Rect a, b;
    bool overlap;
    Rect intersection;  // a when no overlap (unchanged)
    Rect join;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}, {0, 0, 15, 15}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {0, 0, 10, 10}, {0, 0, 20, 10}},  // touching edges only
      {{0, 0, 10, 10}, {2, 2, 4, 4}, true, {2, 2, 4, 4}, {0, 0, 10, 10}},
      {{0, 0, 10, 10}, {3, 3, 3, 8}, false, {0, 0, 10, 10}, {0, 0, 10, 10}},     // empty b
      {{0, 0, 0, 0}, {1, 2, 3, 4}, false, {0, 0, 0, 0}, {1, 2, 3, 4}},           // empty a takes b
      {{0, 0, 10, 10}, {kNaN, 0, 5, 5}, false, {0, 0, 10, 10}, {0, 0, 10, 10}},  // NaN never overlaps
  };
  for (const Case &c : cases) {
    // Both intersect and join change the rectangle they are called on, so each gets its own copy
    // of a.
    Rect r = c.a;
    EXPECT_EQ(c.a.overlaps(c.b), c.overlap);
    EXPECT_EQ(r.intersect(c.b), c.overlap);
    EXPECT_EQ(r, c.intersection);
    Rect j = c.a;
    j.join(c.b);
    EXPECT_EQ(j, c.join);
  }
  Rect outer{0, 0, 10, 10};
  EXPECT_TRUE(outer.contains(Rect{0, 0, 10, 10}));
  EXPECT_FALSE(outer.contains(Rect{0, 0, 10, 11}));
  EXPECT_FALSE(outer.contains(Rect{5, 5, 5, 5}));
  // Right and bottom edges are exclusive: 9.99 is inside, 10 is not.
  EXPECT_TRUE(outer.contains(0.0f, 9.99f));
  EXPECT_FALSE(outer.contains(10.0f, 5.0f));
}

TEST(RectTest, RoundingToIntegerRects) {
  Rect r{0.4f, 0.5f, 9.5f, 9.6f};
  // Halves go up here, 0.5 to 1 and 9.5 to 10, while roundOut takes the top of 0.5 down to 0 so
  // that the result covers the whole rectangle.
  EXPECT_EQ(r.round(), (IRect{0, 1, 10, 10}));
  EXPECT_EQ(r.roundOut(), (IRect{0, 0, 10, 10}));
  Rect huge{-1e30f, 0, 1e30f, kNaN};
  IRect h = huge.roundOut();  // saturates instead of overflowing
  EXPECT_EQ(h.left, INT32_MIN);
  EXPECT_EQ(h.right, INT32_MAX);
  EXPECT_EQ(h.bottom, 0);
  IRect a{0, 0, 4, 4};
  EXPECT_FALSE(a.intersect(IRect{4, 0, 8, 4}));
  EXPECT_TRUE(a.overlaps(IRect{3, 3, 8, 8}));
}

TEST(MatrixTest, RotateAboutPointAndInvert) {
  // A quarter turn about (10, 10) sends (20, 10) to (10, 20) exactly.
  Matrix m = Matrix::MakeRotate(90, 10, 10);
  Point p = m.mapXY(20, 10);
  EXPECT_FLOAT_EQ(p.x, 10);
  EXPECT_FLOAT_EQ(p.y, 20);
  EXPECT_TRUE(m.rectStaysRect());
  // This turn maps (x, y) to (20 - y, x), so y from 10 to 20 becomes x from 10 down to 0, and the
  // edges must be sorted again.
  EXPECT_EQ(m.mapRect(Rect{10, 10, 30, 20}), (Rect{0, 10, 10, 30}));

  Matrix r = Matrix::MakeRotate(33, 5, 7);
  r.preScale(2, 3);
  r.postTranslate(4, -1);
  Matrix inv;
  ASSERT_TRUE(r.invert(&inv));
  Point q = Matrix::Concat(inv, r).mapXY(12.5f, -3.25f);
  EXPECT_NEAR(q.x, 12.5f, 1e-4);
  EXPECT_NEAR(q.y, -3.25f, 1e-4);
  EXPECT_FALSE(r.rectStaysRect());

  // A zero scale flattens the plane onto a line, so no inverse exists.
  EXPECT_FALSE(Matrix::MakeScale(0, 1).invert(&inv));
  Matrix nan = Matrix::MakeTranslate(kNaN, 0);
  EXPECT_FALSE(nan.invert(&inv));
  EXPECT_FALSE(nan.isFinite());
}

TEST(MatrixTest, ConcatOrderAndScaleQueries) {
  // pre-concatenation applies the new transform first (in local space).
  Matrix m = Matrix::MakeTranslate(10, 0);
  // Scaling first gives 1 * 2 + 10 = 12; the post-concatenated scale below gives (1 + 10) * 2 =
  // 22.
  m.preScale(2, 2);
  EXPECT_EQ(m.mapXY(1, 1).x, 12);
  Matrix n = Matrix::MakeTranslate(10, 0);
  n.postConcat(Matrix::MakeScale(2, 2));
  EXPECT_EQ(n.mapXY(1, 1).x, 22);
  EXPECT_TRUE(m.isScaleTranslate());
  EXPECT_FALSE(m.isTranslate());
  EXPECT_FLOAT_EQ(Matrix::MakeScale(3, 0.5f).maxScale(), 3);
  Point pts[2] = {{1, 0}, {0, 1}};
  // Source and destination are the same array, so both coordinates of a point must be read before
  // either is written.
  Matrix::MakeRotate(90).mapPoints(pts, pts, 2);
  EXPECT_NEAR(pts[0].y, 1, 1e-6);
  EXPECT_NEAR(pts[1].x, -1, 1e-6);
}

}  // namespace
