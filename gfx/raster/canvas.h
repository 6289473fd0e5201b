// A canvas draws into one bitmap through a current matrix and clip, both
// saved and restored on a stack. Coordinates are floats in the canvas's
// local space; pixel (x, y) covers [x, x + 1) x [y, y + 1) of device space.
// Bad input (NaN or infinite coordinates, empty rectangles, null pointers,
// a canvas without a bitmap) draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap.h"
#include "driver_runtime.h"
#include "gfx_geometry.h"
#include "paint.h"
#include "path.h"

namespace gfx {

class ClipMask;
class GlyphCache;

class Canvas : public PoolAllocated {
 public:
  enum PointMode : uint8_t {
    kPoints,   // each point a dot (a square, or a circle with round caps)
    kLines,    // pairs of points, each pair one line
    kPolygon,  // one connected run through all points
  };

  // A canvas without a bitmap draws nothing until setBitmap.
  Canvas() = default;
  explicit Canvas(Bitmap *bitmap);
  ~Canvas();
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;

  // Draws into bitmap (not owned; it must outlive its use here); resets the
  // matrix, the clip (to the bitmap's bounds) and the save stack.
  void setBitmap(Bitmap *bitmap);
  Bitmap *getBitmap() const { return bitmap_; }

  // Pushes the matrix and clip; returns the depth before the push. When the
  // pool is exhausted the push is counted but restores nothing.
  int32_t save();
  // Pops one level; nothing at depth 1.
  void restore();
  int32_t getSaveCount() const { return saveCount_; }
  void restoreToCount(int32_t count);

  void translate(float dx, float dy);
  void scale(float sx, float sy);
  // Rotation in degrees, clockwise on screen, about the origin or (px, py).
  void rotate(float degrees);
  void rotate(float degrees, float px, float py);
  void concat(const Matrix &matrix);
  void setMatrix(const Matrix &matrix);
  void resetMatrix();
  const Matrix &getTotalMatrix() const { return matrix_; }

  // Intersects the clip with the rectangle under the matrix. An axis-aligned
  // matrix and whole-pixel edges (or no anti-aliasing) give a device
  // rectangle; otherwise the clip gets an anti-aliased coverage mask.
  // Returns false when the clip is now empty.
  bool clipRect(const Rect &rect, bool antiAlias = false);
  // Intersects the clip with the path under the matrix (anti-aliased unless
  // asked otherwise). Returns false when the clip is now empty.
  bool clipPath(const Path &path, bool antiAlias = true);
  // Device-space bounds of the clip; empty when nothing can be drawn.
  IRect getDeviceClipBounds() const { return clipBounds_; }
  // The clip bounds mapped back to local coordinates; false when empty.
  bool getLocalClipBounds(Rect *bounds) const;
  bool isClipEmpty() const { return clipBounds_.isEmpty(); }

  // Replaces every pixel inside the clip with the colour.
  void clear(Color color);
  // Fills the clip with the colour under the blend mode.
  void drawColor(Color color, BlendMode mode = BlendMode::kSrcOver);
  // Fills the clip with the paint (its shader, filters and blend mode).
  void drawPaint(const Paint &paint);

  void drawRect(const Rect &rect, const Paint &paint);
  // rx, ry <= 0 draw a plain rectangle.
  void drawRoundRect(const Rect &rect, float rx, float ry, const Paint &paint);
  void drawOval(const Rect &oval, const Paint &paint);
  void drawCircle(float cx, float cy, float radius, const Paint &paint);
  // A line is always stroked, whatever the paint's style.
  void drawLine(float x0, float y0, float x1, float y1, const Paint &paint);
  // Points, pairs or a connected run (see PointMode), stroked with the
  // paint's width and caps (joins too for kPolygon).
  void drawPoints(PointMode mode, size_t count, const Point points[], const Paint &paint);
  void drawPath(const Path &path, const Paint &paint);

  // Draws the bitmap with its top-left at (left, top). Without a paint it
  // draws opaque, src-over, nearest.
  void drawBitmap(const Bitmap &bitmap, float left, float top, const Paint *paint = nullptr);
  // Draws the src part of the bitmap (the whole bitmap when src is null;
  // clipped to the bitmap) scaled into dst, sampling nearest or, with the
  // paint's filter flag, bilinear. A part inside the bitmap drawn at its own
  // size on whole pixels under a translation is copied or blended directly.
  void drawBitmapRect(const Bitmap &bitmap, const IRect *src, const Rect &dst,
                      const Paint *paint = nullptr);

  // Draws one code point with its origin (baseline start) at (x, y) in the
  // paint's typeface and text size. Under a translate-only matrix the glyph's
  // coverage mask is blended at the pen position; otherwise its outline is
  // filled through the matrix.
  void drawGlyph(uint32_t codePoint, float x, float y, const Paint &paint);
  // Draws UTF-16 text one character at a time (surrogate pairs joined),
  // advancing the pen by each advance plus the side-bearing kerning
  // correction. The paint's alignment moves the start to the centre or the
  // right of the measured run.
  void drawText(const CHAR16 *text, size_t length, float x, float y, const Paint &paint);
  // Width of the text as drawText advances over it, in pixels.
  static float measureText(const CHAR16 *text, size_t length, const Paint &paint);

 private:
  struct SavedState;
  bool blitsDirectly(Point origin, const Paint &paint) const;
  void blitDirect(const Bitmap &bitmap, const IRect &source, int64_t ox, int64_t oy, const Paint &paint);
  void resetState();
  void setClipEmpty();
  void drawDevicePath(const Path &devicePath, const Paint &paint);
  void drawShape(const Path &localPath, const Paint &paint);
  bool clipDevicePath(const Path &devicePath, bool antiAlias);
  void fillDeviceRect(const IRect &rect, const Paint &paint);
  void drawGlyphAt(GlyphCache *cache, uint32_t codePoint, float x, float y, const Paint &paint);

  Bitmap *bitmap_ = nullptr;
  Matrix matrix_;
  IRect clipBounds_{0, 0, 0, 0};
  ClipMask *clipMask_ = nullptr;  // coverage inside clipBounds_, null = full
  SavedState *stack_ = nullptr;
  int32_t stackCapacity_ = 0;
  int32_t depth_ = 0;      // stored entries in stack_
  int32_t lostSaves_ = 0;  // saves above the top entry that could not be stored
  int32_t saveCount_ = 1;
};

}  // namespace gfx
