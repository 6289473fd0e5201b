// Paths: contours of lines, quadratic and cubic Bezier segments and arcs
// (kept as cubics), with a fill rule. Storage comes from the pool; when an
// append cannot get memory the path is marked failed and draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver_runtime.h"
#include "gfx_geometry.h"

namespace gfx {

class Path : public PoolAllocated {
 public:
  enum FillType : uint8_t { kWinding, kEvenOdd };
  enum Verb : uint8_t { kMove, kLine, kQuad, kCubic, kClose, kDone };
  enum Direction : uint8_t { kCW, kCCW };

  Path() = default;
  ~Path();
  Path(const Path &) = delete;
  Path &operator=(const Path &) = delete;
  // Replaces this path by a copy of other; EFI_OUT_OF_RESOURCES leaves it
  // empty and failed.
  EFI_STATUS copyFrom(const Path &other);

  FillType fillType() const { return fillType_; }
  void setFillType(FillType type) { fillType_ = type; }

  // Empties the path (keeping its storage) and clears the failed mark.
  void reset();
  bool isEmpty() const { return verbCount_ == 0; }
  // An append ran out of memory or a segment had a non-finite coordinate
  // (the path then draws nothing).
  bool failed() const { return failed_; }
  size_t countPoints() const { return pointCount_; }
  size_t countVerbs() const { return verbCount_; }
  // Box of all points, control points included; empty for an empty path.
  Rect getBounds() const;

  void moveTo(float x, float y);
  // A segment without a preceding moveTo starts at the last point (or 0, 0).
  void lineTo(float x, float y);
  void quadTo(float x1, float y1, float x2, float y2);
  void cubicTo(float x1, float y1, float x2, float y2, float x3, float y3);
  // Appends the arc of the oval inscribed in `oval` from startDegrees over
  // sweepDegrees (positive = clockwise on screen), joined to the contour by a
  // line, or starting a new contour when forceMoveTo or the path is empty.
  void arcTo(const Rect &oval, float startDegrees, float sweepDegrees, bool forceMoveTo);
  void close();

  void addRect(const Rect &r, Direction dir = kCW);
  void addOval(const Rect &oval, Direction dir = kCW);
  void addCircle(float cx, float cy, float radius, Direction dir = kCW);
  // Corner radii are clamped to half the width and height; 0 adds a rect.
  void addRoundRect(const Rect &r, float rx, float ry, Direction dir = kCW);
  // count points joined by lines, closed when asked.
  void addPoly(const Point *points, size_t count, bool close);

  // Maps every point through m (in place).
  void transform(const Matrix &m);

  // Walks the verbs in order; points of a verb: move 1, line 1, quad 2,
  // cubic 3 (after the current point), close 0.
  class Iter {
   public:
    explicit Iter(const Path &path) : path_(path) {}
    // Returns the next verb, kDone at the end. pts[0] is the segment's start
    // point (the current point) and pts[1..] its points; for kMove pts[0] is
    // the new point.
    Verb next(Point pts[4]);

   private:
    const Path &path_;
    size_t verb_ = 0;
    size_t point_ = 0;
    Point last_{0, 0};
    Point start_{0, 0};
  };

  const uint8_t *verbs() const { return verbs_; }
  const Point *points() const { return points_; }

 private:
  bool reserve(size_t verbs, size_t points);
  void injectMoveIfNeeded();
  bool checkFinite(const float *values, size_t count);
  void appendVerb(Verb verb, const Point *pts, size_t count);

  uint8_t *verbs_ = nullptr;
  Point *points_ = nullptr;
  size_t verbCount_ = 0;
  size_t verbCapacity_ = 0;
  size_t pointCount_ = 0;
  size_t pointCapacity_ = 0;
  size_t lastMoveIndex_ = 0;
  bool contourOpen_ = false;
  bool failed_ = false;
  FillType fillType_ = kWinding;
};

}  // namespace gfx
