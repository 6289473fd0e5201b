#include "gfx_geometry.h"

#include <cmath>

namespace gfx {

namespace {

inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }

// Float to int32 with saturation; NaN gives 0.
int32_t SaturateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

// True when all four edges are finite numbers.
bool Rect::isFinite() const {
  return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
}

// Swaps edges so that left <= right and top <= bottom.
void Rect::sort() {
  if (left > right) { float t = left; left = right; right = t; }
  if (top > bottom) { float t = top; top = bottom; bottom = t; }
}

// Intersection in place; false and unchanged when r does not overlap.
bool Rect::intersect(const Rect &r) {
  float l = Max(left, r.left), t = Max(top, r.top);
  float rr = Min(right, r.right), b = Min(bottom, r.bottom);
  if (!(l < rr && t < b)) return false;
  left = l; top = t; right = rr; bottom = b;
  return true;
}

// Shared non-empty area with r.
bool Rect::overlaps(const Rect &r) const {
  return Max(left, r.left) < Min(right, r.right) && Max(top, r.top) < Min(bottom, r.bottom);
}

// Union with r; empty rectangles take no part.
void Rect::join(const Rect &r) {
  if (r.isEmpty()) return;
  if (isEmpty()) { *this = r; return; }
  left = Min(left, r.left); top = Min(top, r.top);
  right = Max(right, r.right); bottom = Max(bottom, r.bottom);
}

// Half-open point test.
bool Rect::contains(float x, float y) const {
  return x >= left && x < right && y >= top && y < bottom;
}

// r inside this rectangle; empty rectangles neither contain nor are contained.
bool Rect::contains(const Rect &r) const {
  return !isEmpty() && !r.isEmpty() && left <= r.left && top <= r.top && right >= r.right &&
         bottom >= r.bottom;
}

// Edges rounded to the nearest integer (halves up).
IRect Rect::round() const {
  return IRect{SaturateToInt(std::floor(double(left) + 0.5)), SaturateToInt(std::floor(double(top) + 0.5)),
               SaturateToInt(std::floor(double(right) + 0.5)), SaturateToInt(std::floor(double(bottom) + 0.5))};
}

// Smallest integer rectangle covering this one.
IRect Rect::roundOut() const {
  return IRect{SaturateToInt(std::floor(left)), SaturateToInt(std::floor(top)), SaturateToInt(std::ceil(right)),
               SaturateToInt(std::ceil(bottom))};
}

// Intersection in place; false and unchanged when r does not overlap.
bool IRect::intersect(const IRect &r) {
  int32_t l = left > r.left ? left : r.left, t = top > r.top ? top : r.top;
  int32_t rr = right < r.right ? right : r.right, b = bottom < r.bottom ? bottom : r.bottom;
  if (l >= rr || t >= b) return false;
  left = l; top = t; right = rr; bottom = b;
  return true;
}

// Shared non-empty area with r.
bool IRect::overlaps(const IRect &r) const {
  IRect copy = *this;
  return copy.intersect(r);
}

// Union with r; empty rectangles take no part.
void IRect::join(const IRect &r) {
  if (r.isEmpty()) return;
  if (isEmpty()) { *this = r; return; }
  if (r.left < left) left = r.left;
  if (r.top < top) top = r.top;
  if (r.right > right) right = r.right;
  if (r.bottom > bottom) bottom = r.bottom;
}

// Half-open point test.
bool IRect::contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }

// r inside this rectangle; empty rectangles neither contain nor are contained.
bool IRect::contains(const IRect &r) const {
  return !isEmpty() && !r.isEmpty() && left <= r.left && top <= r.top && right >= r.right && bottom >= r.bottom;
}

// The identity.
void Matrix::setIdentity() {
  for (float &v : m_) v = 0;
  m_[kScaleX] = m_[kScaleY] = m_[kPersp2] = 1;
}

// A translation by (dx, dy).
Matrix Matrix::MakeTranslate(float dx, float dy) {
  Matrix m;
  m.m_[kTransX] = dx;
  m.m_[kTransY] = dy;
  return m;
}

// A scale about the origin.
Matrix Matrix::MakeScale(float sx, float sy) {
  Matrix m;
  m.m_[kScaleX] = sx;
  m.m_[kScaleY] = sy;
  return m;
}

// A rotation about (px, py); multiples of 90 degrees are exact so that a
// quarter turn keeps rectangles on whole pixels.
Matrix Matrix::MakeRotate(float degrees, float px, float py) {
  double d = std::fmod(double(degrees), 360.0);
  if (d < 0) d += 360.0;
  double s, c;
  if (d == 0) { s = 0; c = 1; }
  else if (d == 90) { s = 1; c = 0; }
  else if (d == 180) { s = 0; c = -1; }
  else if (d == 270) { s = -1; c = 0; }
  else {
    double rad = d * (3.14159265358979323846 / 180.0);
    s = std::sin(rad);
    c = std::cos(rad);
  }
  // Translate to the pivot, rotate, translate back.
  return MakeAll(float(c), float(-s), float(px - c * px + s * py), float(s), float(c),
                 float(py - s * px - c * py), 0, 0, 1);
}

// A matrix from its nine entries, row-major.
Matrix Matrix::MakeAll(float sx, float kx, float tx, float ky, float sy, float ty, float p0, float p1, float p2) {
  Matrix m;
  float v[9] = {sx, kx, tx, ky, sy, ty, p0, p1, p2};
  for (int i = 0; i < 9; ++i) m.m_[i] = v[i];
  return m;
}

// a * b in double precision.
Matrix Matrix::Concat(const Matrix &a, const Matrix &b) {
  Matrix r;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += double(a.m_[row * 3 + k]) * double(b.m_[k * 3 + col]);
      r.m_[row * 3 + col] = float(sum);
    }
  }
  return r;
}

void Matrix::preTranslate(float dx, float dy) { *this = Concat(*this, MakeTranslate(dx, dy)); }
void Matrix::preScale(float sx, float sy) { *this = Concat(*this, MakeScale(sx, sy)); }
void Matrix::preRotate(float degrees, float px, float py) { *this = Concat(*this, MakeRotate(degrees, px, py)); }
void Matrix::preConcat(const Matrix &other) { *this = Concat(*this, other); }
void Matrix::postTranslate(float dx, float dy) { *this = Concat(MakeTranslate(dx, dy), *this); }
void Matrix::postConcat(const Matrix &other) { *this = Concat(other, *this); }

bool Matrix::isIdentity() const { return *this == Matrix(); }

// Only the translation entries differ from the identity.
bool Matrix::isTranslate() const {
  return m_[kScaleX] == 1 && m_[kSkewX] == 0 && m_[kSkewY] == 0 && m_[kScaleY] == 1 && !hasPerspective();
}

// No skew or perspective.
bool Matrix::isScaleTranslate() const { return m_[kSkewX] == 0 && m_[kSkewY] == 0 && !hasPerspective(); }

// Scale-translate, or a pure quarter turn with scale.
bool Matrix::rectStaysRect() const {
  if (hasPerspective()) return false;
  if (m_[kSkewX] == 0 && m_[kSkewY] == 0) return m_[kScaleX] != 0 && m_[kScaleY] != 0;
  return m_[kScaleX] == 0 && m_[kScaleY] == 0 && m_[kSkewX] != 0 && m_[kSkewY] != 0;
}

bool Matrix::hasPerspective() const { return m_[kPersp0] != 0 || m_[kPersp1] != 0 || m_[kPersp2] != 1; }

bool Matrix::isFinite() const {
  for (float v : m_) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// General 3x3 inverse through the adjugate, in double precision.
bool Matrix::invert(Matrix *out) const {
  if (out == nullptr || !isFinite()) return false;
  const float *a = m_;
  double c0 = double(a[4]) * a[8] - double(a[5]) * a[7];
  double c1 = double(a[5]) * a[6] - double(a[3]) * a[8];
  double c2 = double(a[3]) * a[7] - double(a[4]) * a[6];
  double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
  if (det == 0 || !std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  double inv = 1.0 / det;
  double r[9] = {c0 * inv,
                 (double(a[2]) * a[7] - double(a[1]) * a[8]) * inv,
                 (double(a[1]) * a[5] - double(a[2]) * a[4]) * inv,
                 c1 * inv,
                 (double(a[0]) * a[8] - double(a[2]) * a[6]) * inv,
                 (double(a[2]) * a[3] - double(a[0]) * a[5]) * inv,
                 c2 * inv,
                 (double(a[1]) * a[6] - double(a[0]) * a[7]) * inv,
                 (double(a[0]) * a[4] - double(a[1]) * a[3]) * inv};
  for (double v : r) {
    if (!std::isfinite(float(v))) return false;
  }
  for (int i = 0; i < 9; ++i) out->m_[i] = float(r[i]);
  return true;
}

// One point; a perspective divide by w (w of 0 leaves the point unscaled).
Point Matrix::mapXY(float x, float y) const {
  double px = double(m_[kScaleX]) * x + double(m_[kSkewX]) * y + m_[kTransX];
  double py = double(m_[kSkewY]) * x + double(m_[kScaleY]) * y + m_[kTransY];
  if (hasPerspective()) {
    double w = double(m_[kPersp0]) * x + double(m_[kPersp1]) * y + m_[kPersp2];
    if (w != 0) { px /= w; py /= w; }
  }
  return Point{float(px), float(py)};
}

// count points, src and dst may be the same array.
void Matrix::mapPoints(Point *dst, const Point *src, size_t count) const {
  if (dst == nullptr || src == nullptr) return;
  for (size_t i = 0; i < count; ++i) dst[i] = mapXY(src[i].x, src[i].y);
}

// Bounding box of the mapped corners.
Rect Matrix::mapRect(const Rect &r) const {
  Point p[4] = {mapXY(r.left, r.top), mapXY(r.right, r.top), mapXY(r.right, r.bottom), mapXY(r.left, r.bottom)};
  Rect out{p[0].x, p[0].y, p[0].x, p[0].y};
  for (int i = 1; i < 4; ++i) {
    out.left = Min(out.left, p[i].x); out.right = Max(out.right, p[i].x);
    out.top = Min(out.top, p[i].y); out.bottom = Max(out.bottom, p[i].y);
  }
  return out;
}

// Largest singular value of the linear part.
float Matrix::maxScale() const {
  double a = m_[kScaleX], b = m_[kSkewX], c = m_[kSkewY], d = m_[kScaleY];
  double s1 = a * a + b * b + c * c + d * d;
  double det = a * d - b * c;
  double disc = s1 * s1 - 4 * det * det;
  if (disc < 0) disc = 0;
  double big = std::sqrt((s1 + std::sqrt(disc)) / 2);
  return std::isfinite(big) ? float(big) : 0.0f;
}

bool Matrix::operator==(const Matrix &o) const {
  for (int i = 0; i < 9; ++i) {
    if (m_[i] != o.m_[i]) return false;
  }
  return true;
}

}  // namespace gfx
