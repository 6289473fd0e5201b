#include "path.h"

#include <cmath>
#include <cstring>

namespace gfx {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Cubic control distance for a quarter circle of radius 1.
constexpr float kQuarterArc = 0.5522847498f;

// Grows a pool array to hold at least `need` items of `size` bytes.
bool Grow(void **array, size_t *capacity, size_t need, size_t size) {
  if (need <= *capacity) return true;
  size_t cap = *capacity ? *capacity * 2 : 16;
  while (cap < need) cap *= 2;
  if (cap > (SIZE_MAX / 4) / size) return false;
  void *fresh = RuntimeAllocZeroed(cap * size);
  if (fresh == nullptr) return false;
  if (*array != nullptr) {
    memcpy(fresh, *array, *capacity * size);
    RuntimeFree(*array);
  }
  *array = fresh;
  *capacity = cap;
  return true;
}

}  // namespace

Path::~Path() {
  RuntimeFree(verbs_);
  RuntimeFree(points_);
}

// Deep copy; on failure this path is left empty and failed.
EFI_STATUS Path::copyFrom(const Path &other) {
  if (this == &other) return EFI_SUCCESS;
  reset();
  if (!reserve(other.verbCount_, other.pointCount_)) {
    failed_ = true;
    return EFI_OUT_OF_RESOURCES;
  }
  if (other.verbCount_) memcpy(verbs_, other.verbs_, other.verbCount_);
  if (other.pointCount_) memcpy(points_, other.points_, other.pointCount_ * sizeof(Point));
  verbCount_ = other.verbCount_;
  pointCount_ = other.pointCount_;
  lastMoveIndex_ = other.lastMoveIndex_;
  contourOpen_ = other.contourOpen_;
  failed_ = other.failed_;
  fillType_ = other.fillType_;
  return EFI_SUCCESS;
}

void Path::reset() {
  verbCount_ = pointCount_ = lastMoveIndex_ = 0;
  contourOpen_ = false;
  failed_ = false;
}

// Room for `verbs` more verbs and `points` more points.
bool Path::reserve(size_t verbs, size_t points) {
  void *v = verbs_, *p = points_;
  bool ok = Grow(&v, &verbCapacity_, verbCount_ + verbs, 1) &&
            Grow(&p, &pointCapacity_, pointCount_ + points, sizeof(Point));
  verbs_ = static_cast<uint8_t *>(v);
  points_ = static_cast<Point *>(p);
  return ok;
}

// Marks the path failed when any value is NaN or infinite.
bool Path::checkFinite(const float *values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

// Appends a verb and its points, or marks the path failed.
void Path::appendVerb(Verb verb, const Point *pts, size_t count) {
  if (failed_) return;
  if (!reserve(1, count)) {
    failed_ = true;
    return;
  }
  verbs_[verbCount_++] = verb;
  for (size_t i = 0; i < count; ++i) points_[pointCount_++] = pts[i];
}

// A segment after a close (or at the start) begins at the last move point.
void Path::injectMoveIfNeeded() {
  if (contourOpen_) return;
  Point start{0, 0};
  if (pointCount_ > 0) start = points_[lastMoveIndex_];
  moveTo(start.x, start.y);
}

void Path::moveTo(float x, float y) {
  float v[2] = {x, y};
  if (!checkFinite(v, 2)) return;
  // Consecutive moves collapse into the last one.
  if (verbCount_ > 0 && verbs_[verbCount_ - 1] == kMove && !failed_) {
    points_[pointCount_ - 1] = Point{x, y};
    contourOpen_ = true;
    return;
  }
  // A failed path stores nothing more, so it keeps its last stored move
  // for injectMoveIfNeeded.
  if (failed_) return;
  Point p{x, y};
  size_t index = pointCount_;
  appendVerb(kMove, &p, 1);
  if (failed_) return;
  lastMoveIndex_ = index;
  contourOpen_ = true;
}

void Path::lineTo(float x, float y) {
  float v[2] = {x, y};
  if (!checkFinite(v, 2)) return;
  injectMoveIfNeeded();
  Point p{x, y};
  appendVerb(kLine, &p, 1);
}

void Path::quadTo(float x1, float y1, float x2, float y2) {
  float v[4] = {x1, y1, x2, y2};
  if (!checkFinite(v, 4)) return;
  injectMoveIfNeeded();
  Point p[2] = {{x1, y1}, {x2, y2}};
  appendVerb(kQuad, p, 2);
}

void Path::cubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  float v[6] = {x1, y1, x2, y2, x3, y3};
  if (!checkFinite(v, 6)) return;
  injectMoveIfNeeded();
  Point p[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
  appendVerb(kCubic, p, 3);
}

// Closes an open contour with at least one segment.
void Path::close() {
  if (!contourOpen_ || verbCount_ == 0) return;
  if (verbs_[verbCount_ - 1] != kMove && verbs_[verbCount_ - 1] != kClose) appendVerb(kClose, nullptr, 0);
  contourOpen_ = false;
}

// The arc as cubic pieces of at most 90 degrees each.
void Path::arcTo(const Rect &oval, float startDegrees, float sweepDegrees, bool forceMoveTo) {
  float v[6] = {oval.left, oval.top, oval.right, oval.bottom, startDegrees, sweepDegrees};
  if (!checkFinite(v, 6)) return;
  double cx = (double(oval.left) + oval.right) / 2, cy = (double(oval.top) + oval.bottom) / 2;
  double rx = (double(oval.right) - oval.left) / 2, ry = (double(oval.bottom) - oval.top) / 2;
  double sweep = sweepDegrees;
  if (sweep > 360) sweep = 360;
  if (sweep < -360) sweep = -360;
  double a0 = double(startDegrees) * kPi / 180;
  float sx = float(cx + rx * std::cos(a0)), sy = float(cy + ry * std::sin(a0));
  if (forceMoveTo || verbCount_ == 0 || !contourOpen_) moveTo(sx, sy);
  else lineTo(sx, sy);
  if (sweep == 0) return;
  int pieces = int(std::ceil(std::fabs(sweep) / 90.0 - 1e-9));
  if (pieces < 1) pieces = 1;
  double step = sweep / pieces * kPi / 180;
  // Control length for a piece of `step` radians: 4/3 tan(step / 4).
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = a0;
  for (int i = 0; i < pieces; ++i) {
    double b = a + step;
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    cubicTo(float(cx + rx * (ca - k * sa)), float(cy + ry * (sa + k * ca)), float(cx + rx * (cb + k * sb)),
            float(cy + ry * (sb - k * cb)), float(cx + rx * cb), float(cy + ry * sb));
    a = b;
  }
}

void Path::addRect(const Rect &r, Direction dir) {
  moveTo(r.left, r.top);
  if (dir == kCW) {
    lineTo(r.right, r.top);
    lineTo(r.right, r.bottom);
    lineTo(r.left, r.bottom);
  } else {
    lineTo(r.left, r.bottom);
    lineTo(r.right, r.bottom);
    lineTo(r.right, r.top);
  }
  close();
}

void Path::addOval(const Rect &oval, Direction dir) { addRoundRect(oval, oval.width() / 2, oval.height() / 2, dir); }

void Path::addCircle(float cx, float cy, float radius, Direction dir) {
  if (!(radius > 0)) return;
  addOval(Rect{cx - radius, cy - radius, cx + radius, cy + radius}, dir);
}

// Four corner quarter-ellipses joined by the straight edges.
void Path::addRoundRect(const Rect &rect, float rx, float ry, Direction dir) {
  Rect r = rect;
  r.sort();
  float hw = r.width() / 2, hh = r.height() / 2;
  if (!(rx > 0) || !(ry > 0)) {
    addRect(r, dir);
    return;
  }
  if (rx > hw) rx = hw;
  if (ry > hh) ry = hh;
  float kx = rx * kQuarterArc, ky = ry * kQuarterArc;
  float l = r.left, t = r.top, rr = r.right, b = r.bottom;
  if (dir == kCW) {
    moveTo(l + rx, t);
    lineTo(rr - rx, t);
    cubicTo(rr - rx + kx, t, rr, t + ry - ky, rr, t + ry);
    lineTo(rr, b - ry);
    cubicTo(rr, b - ry + ky, rr - rx + kx, b, rr - rx, b);
    lineTo(l + rx, b);
    cubicTo(l + rx - kx, b, l, b - ry + ky, l, b - ry);
    lineTo(l, t + ry);
    cubicTo(l, t + ry - ky, l + rx - kx, t, l + rx, t);
  } else {
    moveTo(l + rx, t);
    cubicTo(l + rx - kx, t, l, t + ry - ky, l, t + ry);
    lineTo(l, b - ry);
    cubicTo(l, b - ry + ky, l + rx - kx, b, l + rx, b);
    lineTo(rr - rx, b);
    cubicTo(rr - rx + kx, b, rr, b - ry + ky, rr, b - ry);
    lineTo(rr, t + ry);
    cubicTo(rr, t + ry - ky, rr - rx + kx, t, rr - rx, t);
    lineTo(l + rx, t);
  }
  close();
}

void Path::addPoly(const Point *points, size_t count, bool closeIt) {
  if (points == nullptr || count == 0) return;
  moveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < count; ++i) lineTo(points[i].x, points[i].y);
  if (closeIt) close();
}

// Points mapped in place; a result that is not finite fails the path.
void Path::transform(const Matrix &m) {
  m.mapPoints(points_, points_, pointCount_);
  for (size_t i = 0; i < pointCount_; ++i) {
    if (!std::isfinite(points_[i].x) || !std::isfinite(points_[i].y)) {
      failed_ = true;
      return;
    }
  }
}

// Box of every point.
Rect Path::getBounds() const {
  if (pointCount_ == 0) return Rect{0, 0, 0, 0};
  Rect r{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
  for (size_t i = 1; i < pointCount_; ++i) {
    const Point &p = points_[i];
    if (p.x < r.left) r.left = p.x;
    if (p.x > r.right) r.right = p.x;
    if (p.y < r.top) r.top = p.y;
    if (p.y > r.bottom) r.bottom = p.y;
  }
  return r;
}

// Next verb with its points; see the header for the layout of pts.
Path::Verb Path::Iter::next(Point pts[4]) {
  if (verb_ >= path_.verbCount_) return kDone;
  Verb v = Verb(path_.verbs_[verb_++]);
  const Point *p = path_.points_ + point_;
  switch (v) {
    case kMove:
      pts[0] = last_ = start_ = p[0];
      point_ += 1;
      break;
    case kLine:
      pts[0] = last_;
      pts[1] = last_ = p[0];
      point_ += 1;
      break;
    case kQuad:
      pts[0] = last_;
      pts[1] = p[0];
      pts[2] = last_ = p[1];
      point_ += 2;
      break;
    case kCubic:
      pts[0] = last_;
      pts[1] = p[0];
      pts[2] = p[1];
      pts[3] = last_ = p[2];
      point_ += 3;
      break;
    case kClose:
      pts[0] = last_;
      pts[1] = start_;
      last_ = start_;
      break;
    default:
      return kDone;
  }
  return v;
}

}  // namespace gfx
