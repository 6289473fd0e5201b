// Points, float and integer rectangles and 3x3 matrices of the 2D layer.
// Rectangles are {left, top, right, bottom}; right and bottom are exclusive,
// and a rectangle is empty when right <= left or bottom <= top.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gfx {

struct Point {
  float x;
  float y;
};

struct IRect;

struct Rect {
  float left;
  float top;
  float right;
  float bottom;

  static Rect MakeLTRB(float l, float t, float r, float b) { return Rect{l, t, r, b}; }
  static Rect MakeXYWH(float x, float y, float w, float h) { return Rect{x, y, x + w, y + h}; }
  static Rect MakeWH(float w, float h) { return Rect{0, 0, w, h}; }

  float width() const { return right - left; }
  float height() const { return bottom - top; }
  // Empty also when a coordinate is NaN (the comparisons then fail).
  bool isEmpty() const { return !(left < right && top < bottom); }
  bool isFinite() const;
  void setEmpty() { left = top = right = bottom = 0; }
  void offset(float dx, float dy) { left += dx; top += dy; right += dx; bottom += dy; }
  void inset(float dx, float dy) { left += dx; top += dy; right -= dx; bottom -= dy; }
  void sort();

  // Replaces this rectangle by its intersection with r; false (and this
  // unchanged) when they do not overlap.
  bool intersect(const Rect &r);
  // True when the two share a non-empty area.
  bool overlaps(const Rect &r) const;
  // Grows this rectangle to include r; an empty r changes nothing and an
  // empty this takes r.
  void join(const Rect &r);
  // Point inside when left <= x < right and top <= y < bottom.
  bool contains(float x, float y) const;
  // r lies inside this rectangle; an empty r is never contained.
  bool contains(const Rect &r) const;

  // Integer rectangles: round() to the nearest edges, roundOut() to the
  // smallest integer rectangle that covers this one.
  IRect round() const;
  IRect roundOut() const;

  bool operator==(const Rect &r) const {
    return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
  }
  bool operator!=(const Rect &r) const { return !(*this == r); }
};

struct IRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;

  static IRect MakeLTRB(int32_t l, int32_t t, int32_t r, int32_t b) { return IRect{l, t, r, b}; }
  static IRect MakeXYWH(int32_t x, int32_t y, int32_t w, int32_t h) { return IRect{x, y, x + w, y + h}; }
  static IRect MakeWH(int32_t w, int32_t h) { return IRect{0, 0, w, h}; }

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool isEmpty() const { return left >= right || top >= bottom; }
  void setEmpty() { left = top = right = bottom = 0; }
  void offset(int32_t dx, int32_t dy) { left += dx; top += dy; right += dx; bottom += dy; }

  bool intersect(const IRect &r);
  bool overlaps(const IRect &r) const;
  void join(const IRect &r);
  bool contains(int32_t x, int32_t y) const;
  bool contains(const IRect &r) const;
  Rect toRect() const {
    return Rect{float(left), float(top), float(right), float(bottom)};
  }

  bool operator==(const IRect &r) const {
    return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
  }
  bool operator!=(const IRect &r) const { return !(*this == r); }
};

// A 3x3 matrix mapping (x, y, 1) column vectors:
//   x' = sx*x + kx*y + tx,  y' = ky*x + sy*y + ty,  w = p0*x + p1*y + p2.
// Stored row-major as {sx, kx, tx, ky, sy, ty, p0, p1, p2}.
class Matrix {
 public:
  enum : int { kScaleX, kSkewX, kTransX, kSkewY, kScaleY, kTransY, kPersp0, kPersp1, kPersp2 };

  Matrix() { setIdentity(); }
  static Matrix Identity() { return Matrix(); }
  static Matrix MakeTranslate(float dx, float dy);
  static Matrix MakeScale(float sx, float sy);
  // Rotation by `degrees` (clockwise on screen, y pointing down) about (px, py).
  static Matrix MakeRotate(float degrees, float px = 0, float py = 0);
  static Matrix MakeAll(float sx, float kx, float tx, float ky, float sy, float ty,
                        float p0, float p1, float p2);
  // a * b: maps through b first, then a.
  static Matrix Concat(const Matrix &a, const Matrix &b);

  void setIdentity();
  float get(int index) const { return m_[index]; }
  void set(int index, float value) { m_[index] = value; }

  // pre*: this = this * other (other applies first, in local coordinates);
  // post*: this = other * this.
  void preTranslate(float dx, float dy);
  void preScale(float sx, float sy);
  void preRotate(float degrees, float px = 0, float py = 0);
  void preConcat(const Matrix &other);
  void postTranslate(float dx, float dy);
  void postConcat(const Matrix &other);

  bool isIdentity() const;
  // Only translation (integer or not).
  bool isTranslate() const;
  // Scale and translation only: rectangles map to axis-aligned rectangles.
  bool isScaleTranslate() const;
  // Maps rectangles to axis-aligned rectangles (includes 90-degree turns).
  bool rectStaysRect() const;
  bool hasPerspective() const;
  // Every entry finite.
  bool isFinite() const;

  // Stores the inverse in *out (may be this) and returns true; false when
  // the matrix is singular or not finite, *out untouched.
  bool invert(Matrix *out) const;
  // Maps count points; dst may equal src.
  void mapPoints(Point *dst, const Point *src, size_t count) const;
  Point mapXY(float x, float y) const;
  // The axis-aligned box of the four mapped corners.
  Rect mapRect(const Rect &r) const;
  // Largest stretch the matrix applies to a unit vector (for stroke widths
  // and curve precision); 0 for a degenerate matrix.
  float maxScale() const;

  bool operator==(const Matrix &o) const;
  bool operator!=(const Matrix &o) const { return !(*this == o); }

 private:
  float m_[9];
};

}  // namespace gfx
