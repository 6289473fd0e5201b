#include "canvas.h"

#include <cmath>
#include <cstring>

#include "blend.h"
#include "glyph_cache.h"
#include "mask_filter.h"
#include "raster.h"
#include "sampler.h"
#include "shader.h"
#include "typeface.h"

namespace gfx {

struct Canvas::SavedState {
  Matrix matrix;
  IRect clipBounds;
  ClipMask *mask;      // one reference held by the entry
  int32_t lostBelow;   // saves that could not be stored just before this one
};

namespace {

bool IsIntegral(float v) { return std::floor(v) == v; }

bool RectIsIntegral(const Rect &r) {
  return IsIntegral(r.left) && IsIntegral(r.top) && IsIntegral(r.right) && IsIntegral(r.bottom);
}

// Collects coverage into an 8-bit mask over its bounds.
class MaskSink : public CoverageSink {
 public:
  explicit MaskSink(const Mask &mask) : mask_(mask) {}
  void blitSpans(int32_t y, const CoverageSpan *spans, int32_t count) override {
    if (y < mask_.bounds.top || y >= mask_.bounds.bottom) return;
    uint8_t *row = mask_.image + size_t(y - mask_.bounds.top) * mask_.rowBytes;
    for (int32_t i = 0; i < count; ++i) {
      int32_t x0 = spans[i].x, x1 = spans[i].x + spans[i].len;
      if (x0 < mask_.bounds.left) x0 = mask_.bounds.left;
      if (x1 > mask_.bounds.right) x1 = mask_.bounds.right;
      if (x0 < x1) memset(row + (x0 - mask_.bounds.left), spans[i].coverage, size_t(x1 - x0));
    }
  }

 private:
  Mask mask_;
};

// Makes a zeroed mask buffer over bounds; false when empty or no memory.
bool AllocMask(const IRect &bounds, Mask *mask) {
  mask->bounds = bounds;
  mask->rowBytes = uint32_t(bounds.width());
  mask->image = nullptr;
  if (bounds.isEmpty()) return false;
  mask->image = static_cast<uint8_t *>(RuntimeAllocZeroed(size_t(bounds.width()) * size_t(bounds.height())));
  return mask->image != nullptr;
}

// Bounds of a device path grown by a pixel for anti-aliasing spill; false
// when they are not finite.
bool DeviceBounds(const Path &path, int32_t grow, IRect *out) {
  Rect b = path.getBounds();
  if (!b.isFinite()) return false;
  b.inset(-float(grow) - 1, -float(grow) - 1);
  if (b.left < -kRasterCoordinateLimit) b.left = -kRasterCoordinateLimit;
  if (b.top < -kRasterCoordinateLimit) b.top = -kRasterCoordinateLimit;
  if (b.right > kRasterCoordinateLimit) b.right = kRasterCoordinateLimit;
  if (b.bottom > kRasterCoordinateLimit) b.bottom = kRasterCoordinateLimit;
  *out = b.roundOut();
  return true;
}

// The paint's shader sees local coordinates: the inverse of the matrix.
Matrix InverseOrIdentity(const Matrix &m) {
  Matrix inverse;
  if (!m.invert(&inverse)) inverse.setIdentity();
  return inverse;
}

}  // namespace

Canvas::Canvas(Bitmap *bitmap) { setBitmap(bitmap); }

Canvas::~Canvas() {
  while (saveCount_ > 1) restore();
  if (clipMask_ != nullptr) clipMask_->unref();
  RuntimeFree(stack_);
}

// Attaches the bitmap and starts from a clean state.
void Canvas::setBitmap(Bitmap *bitmap) {
  while (saveCount_ > 1) restore();
  bitmap_ = bitmap;
  resetState();
}

void Canvas::resetState() {
  matrix_.setIdentity();
  if (clipMask_ != nullptr) clipMask_->unref();
  clipMask_ = nullptr;
  clipBounds_ = bitmap_ != nullptr && !bitmap_->drawsNothing() ? bitmap_->bounds() : IRect{0, 0, 0, 0};
}

// ---- save and restore ----------------------------------------------------

// Pushes matrix and clip; a push the pool cannot hold is only counted.
int32_t Canvas::save() {
  int32_t before = saveCount_;
  int32_t depth = depth_;
  if (depth == stackCapacity_) {
    int32_t capacity = stackCapacity_ ? stackCapacity_ * 2 : 16;
    SavedState *grown = static_cast<SavedState *>(RuntimeAllocZeroed(size_t(capacity) * sizeof(SavedState)));
    if (grown == nullptr || capacity > (1 << 20)) {
      RuntimeFree(grown);
      ++lostSaves_;
      ++saveCount_;
      return before;
    }
    if (stack_ != nullptr) memcpy(static_cast<void *>(grown), stack_, size_t(depth) * sizeof(SavedState));
    RuntimeFree(stack_);
    stack_ = grown;
    stackCapacity_ = capacity;
  }
  SavedState &s = stack_[depth];
  s.matrix = matrix_;
  s.clipBounds = clipBounds_;
  s.mask = clipMask_;
  if (clipMask_ != nullptr) clipMask_->ref();
  s.lostBelow = lostSaves_;
  lostSaves_ = 0;
  ++depth_;
  ++saveCount_;
  return before;
}

// Pops the newest level (a lost one restores nothing).
void Canvas::restore() {
  if (saveCount_ <= 1) return;
  --saveCount_;
  if (lostSaves_ > 0) {
    --lostSaves_;
    return;
  }
  if (depth_ == 0) return;
  SavedState &s = stack_[--depth_];
  matrix_ = s.matrix;
  clipBounds_ = s.clipBounds;
  if (clipMask_ != nullptr) clipMask_->unref();
  clipMask_ = s.mask;
  lostSaves_ = s.lostBelow;
}

void Canvas::restoreToCount(int32_t count) {
  if (count < 1) count = 1;
  while (saveCount_ > count) restore();
}

// ---- matrix -------------------------------------------------------------

void Canvas::translate(float dx, float dy) { matrix_.preTranslate(dx, dy); }
void Canvas::scale(float sx, float sy) { matrix_.preScale(sx, sy); }
void Canvas::rotate(float degrees) { matrix_.preRotate(degrees, 0, 0); }
void Canvas::rotate(float degrees, float px, float py) { matrix_.preRotate(degrees, px, py); }
void Canvas::concat(const Matrix &matrix) { matrix_.preConcat(matrix); }
void Canvas::setMatrix(const Matrix &matrix) { matrix_ = matrix; }
void Canvas::resetMatrix() { matrix_.setIdentity(); }

// ---- clip ---------------------------------------------------------------

void Canvas::setClipEmpty() {
  clipBounds_.setEmpty();
  if (clipMask_ != nullptr) clipMask_->unref();
  clipMask_ = nullptr;
}

// A device rectangle when the matrix keeps rectangles axis-aligned and the
// edges fall on pixels (or anti-aliasing is off); a coverage mask otherwise.
bool Canvas::clipRect(const Rect &rect, bool antiAlias) {
  if (!rect.isFinite() || !matrix_.isFinite()) {
    setClipEmpty();
    return false;
  }
  Rect r = rect;
  r.sort();
  if (matrix_.rectStaysRect()) {
    Rect device = matrix_.mapRect(r);
    if (!antiAlias || RectIsIntegral(device)) {
      IRect ir = device.round();
      if (!clipBounds_.intersect(ir)) setClipEmpty();
      return !clipBounds_.isEmpty();
    }
  }
  Path path;
  path.addRect(r);
  path.transform(matrix_);
  return clipDevicePath(path, antiAlias);
}

bool Canvas::clipPath(const Path &path, bool antiAlias) {
  Path device;
  if (EFI_ERROR(device.copyFrom(path))) {
    setClipEmpty();
    return false;
  }
  device.transform(matrix_);
  return clipDevicePath(device, antiAlias);
}

// Renders the path's coverage inside the current clip, multiplies it with
// the current mask, and shrinks the clip bounds to what stays covered. A
// failed or hostile path, or no memory, leaves an empty clip: drawing
// nothing is safer than drawing outside the intended area.
bool Canvas::clipDevicePath(const Path &devicePath, bool antiAlias) {
  if (clipBounds_.isEmpty()) return false;
  IRect area;
  if (devicePath.failed() || !DeviceBounds(devicePath, 0, &area) || !area.intersect(clipBounds_)) {
    setClipEmpty();
    return false;
  }
  ClipMask *mask = ClipMask::Create(area);
  if (mask == nullptr) {
    setClipEmpty();
    return false;
  }
  Mask m{mask->row(area.top), area, uint32_t(area.width())};
  MaskSink sink(m);
  if (EFI_ERROR(RasterFillPath(devicePath, area, antiAlias, &sink))) {
    mask->unref();
    setClipEmpty();
    return false;
  }
  if (clipMask_ != nullptr) {
    for (int32_t y = area.top; y < area.bottom; ++y) {
      uint8_t *row = mask->row(y);
      for (int32_t x = area.left; x < area.right; ++x) {
        row[x - area.left] = uint8_t(MulDiv255(row[x - area.left], clipMask_->at(x, y)));
      }
    }
    clipMask_->unref();
  }
  clipMask_ = mask;
  clipBounds_ = mask->coveredBounds(area);
  if (clipBounds_.isEmpty()) setClipEmpty();
  return !clipBounds_.isEmpty();
}

// The device clip bounds through the inverse matrix.
bool Canvas::getLocalClipBounds(Rect *bounds) const {
  if (bounds == nullptr || clipBounds_.isEmpty()) return false;
  Matrix inverse;
  if (!matrix_.invert(&inverse)) return false;
  *bounds = inverse.mapRect(clipBounds_.toRect());
  return true;
}

// ---- fills --------------------------------------------------------------

void Canvas::clear(Color color) { drawColor(color, BlendMode::kSrc); }

void Canvas::drawColor(Color color, BlendMode mode) {
  Paint paint;
  paint.setColor(color);
  paint.setBlendMode(mode);
  drawPaint(paint);
}

// The whole clip, through the paint (mask filters do not apply to it).
void Canvas::drawPaint(const Paint &paint) {
  if (bitmap_ == nullptr || clipBounds_.isEmpty()) return;
  fillDeviceRect(clipBounds_, paint);
}

// Full coverage of an integer device rectangle.
void Canvas::fillDeviceRect(const IRect &rect, const Paint &paint) {
  Blitter blitter;
  if (EFI_ERROR(blitter.init(bitmap_, clipBounds_, clipMask_, paint, InverseOrIdentity(matrix_)))) return;
  blitter.blitRect(rect);
}

// Rectangles under an axis-aligned matrix skip the rasteriser when the
// result is exact anyway: non-anti-aliased edges round to pixels, and
// anti-aliased ones on whole pixels cover fully.
void Canvas::drawRect(const Rect &rect, const Paint &paint) {
  if (bitmap_ == nullptr || clipBounds_.isEmpty() || !rect.isFinite()) return;
  Rect r = rect;
  r.sort();
  if (paint.getStyle() == Paint::kFill && paint.getMaskFilter() == nullptr && matrix_.rectStaysRect() &&
      matrix_.isFinite()) {
    Rect device = matrix_.mapRect(r);
    if (!device.isFinite()) return;
    if (!paint.isAntiAlias() || RectIsIntegral(device)) {
      IRect ir = device.round();
      if (!ir.isEmpty()) fillDeviceRect(ir, paint);
      return;
    }
  }
  Path path;
  path.addRect(r);
  drawShape(path, paint);
}

void Canvas::drawRoundRect(const Rect &rect, float rx, float ry, const Paint &paint) {
  if (!std::isfinite(rx) || !std::isfinite(ry)) return;
  if (!(rx > 0) || !(ry > 0)) {
    drawRect(rect, paint);
    return;
  }
  if (bitmap_ == nullptr || clipBounds_.isEmpty() || !rect.isFinite()) return;
  Path path;
  path.addRoundRect(rect, rx, ry);
  drawShape(path, paint);
}

void Canvas::drawOval(const Rect &oval, const Paint &paint) {
  if (bitmap_ == nullptr || clipBounds_.isEmpty() || !oval.isFinite()) return;
  Path path;
  Rect r = oval;
  r.sort();
  path.addOval(r);
  drawShape(path, paint);
}

void Canvas::drawCircle(float cx, float cy, float radius, const Paint &paint) {
  if (!(radius > 0)) return;
  drawOval(Rect{cx - radius, cy - radius, cx + radius, cy + radius}, paint);
}

// Horizontal and vertical lines with butt or square caps under an
// axis-aligned matrix are rectangles; everything else is a stroked path.
void Canvas::drawLine(float x0, float y0, float x1, float y1, const Paint &paint) {
  if (bitmap_ == nullptr || clipBounds_.isEmpty()) return;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  Paint stroke(paint);
  stroke.setStyle(Paint::kStroke);
  float w = paint.getStrokeWidth();
  if ((x0 == x1 || y0 == y1) && !(x0 == x1 && y0 == y1) && paint.getStrokeCap() != Paint::kRoundCap &&
      paint.getMaskFilter() == nullptr && matrix_.isScaleTranslate() && matrix_.isFinite()) {
    float half = w / 2;
    float ext = paint.getStrokeCap() == Paint::kSquareCap ? half : 0;
    Rect local;
    if (w == 0) {
      // A hairline is one device pixel wide whatever the matrix.
      Point a = matrix_.mapXY(x0, y0), b = matrix_.mapXY(x1, y1);
      Rect device = y0 == y1 ? Rect{a.x < b.x ? a.x : b.x, a.y - 0.5f, a.x < b.x ? b.x : a.x, a.y + 0.5f}
                             : Rect{a.x - 0.5f, a.y < b.y ? a.y : b.y, a.x + 0.5f, a.y < b.y ? b.y : a.y};
      Paint fill(paint);
      fill.setStyle(Paint::kFill);
      save();
      resetMatrix();
      drawRect(device, fill);
      restore();
      return;
    }
    if (y0 == y1) {
      local = Rect{x0 < x1 ? x0 : x1, y0 - half, x0 < x1 ? x1 : x0, y0 + half};
      local.left -= ext;
      local.right += ext;
    } else {
      local = Rect{x0 - half, y0 < y1 ? y0 : y1, x0 + half, y0 < y1 ? y1 : y0};
      local.top -= ext;
      local.bottom += ext;
    }
    Paint fill(paint);
    fill.setStyle(Paint::kFill);
    drawRect(local, fill);
    return;
  }
  Path path;
  path.moveTo(x0, y0);
  path.lineTo(x1, y1);
  drawShape(path, stroke);
}

// Points as dots, pairs as separate lines, or one open polyline.
void Canvas::drawPoints(PointMode mode, size_t count, const Point points[], const Paint &paint) {
  if (bitmap_ == nullptr || clipBounds_.isEmpty() || points == nullptr || count == 0) return;
  if (count > kRasterMaxPoints) return;
  Paint stroke(paint);
  stroke.setStyle(Paint::kStroke);
  Path path;
  if (mode == kPolygon) {
    if (count < 2) return;
    path.addPoly(points, count, false);
    drawShape(path, stroke);
  } else if (mode == kLines) {
    for (size_t i = 0; i + 1 < count; i += 2) {
      path.moveTo(points[i].x, points[i].y);
      path.lineTo(points[i + 1].x, points[i + 1].y);
    }
    drawShape(path, stroke);
  } else {
    float w = paint.getStrokeWidth();
    float half = (w > 1 ? w : 1) / 2;
    Paint fill(paint);
    fill.setStyle(Paint::kFill);
    for (size_t i = 0; i < count; ++i) {
      Rect dot{points[i].x - half, points[i].y - half, points[i].x + half, points[i].y + half};
      if (paint.getStrokeCap() == Paint::kRoundCap) path.addOval(dot);
      else path.addRect(dot);
    }
    drawShape(path, fill);
  }
}

void Canvas::drawPath(const Path &path, const Paint &paint) {
  if (bitmap_ == nullptr || clipBounds_.isEmpty()) return;
  drawShape(path, paint);
}

// Fill, stroke or both of a local path through the matrix.
void Canvas::drawShape(const Path &localPath, const Paint &paint) {
  if (localPath.failed() || localPath.isEmpty() || !matrix_.isFinite()) return;
  Paint::Style style = paint.getStyle();
  if (style == Paint::kFill || style == Paint::kStrokeAndFill) {
    Path device;
    if (EFI_ERROR(device.copyFrom(localPath))) return;
    device.transform(matrix_);
    drawDevicePath(device, paint);
  }
  if (style == Paint::kStroke || style == Paint::kStrokeAndFill) {
    Path outline;
    if (EFI_ERROR(RasterStrokePath(localPath, matrix_, paint, &outline))) return;
    drawDevicePath(outline, paint);
  }
}

// Rasterises a device path straight into the bitmap, or, with a mask
// filter, into a mask that the filter changes before it is blended.
void Canvas::drawDevicePath(const Path &devicePath, const Paint &paint) {
  if (devicePath.failed() || devicePath.isEmpty()) return;
  MaskFilter *filter = paint.getMaskFilter();
  int32_t margin = filter != nullptr ? filter->margin() : 0;
  IRect bounds;
  if (!DeviceBounds(devicePath, 0, &bounds)) return;
  IRect reach = clipBounds_;
  reach.left -= margin;
  reach.top -= margin;
  reach.right += margin;
  reach.bottom += margin;
  if (!bounds.intersect(reach)) return;

  Blitter blitter;
  if (EFI_ERROR(blitter.init(bitmap_, clipBounds_, clipMask_, paint, InverseOrIdentity(matrix_)))) return;
  if (filter == nullptr) {
    RasterFillPath(devicePath, clipBounds_, paint.isAntiAlias(), &blitter);
    return;
  }
  Mask shape;
  if (!AllocMask(bounds, &shape)) return;
  MaskSink sink(shape);
  if (!EFI_ERROR(RasterFillPath(devicePath, bounds, paint.isAntiAlias(), &sink))) {
    Mask blurred{};
    if (!EFI_ERROR(filter->filterMask(shape, &blurred))) {
      blitter.blitMask(blurred);
      RuntimeFree(blurred.image);
    }
  }
  RuntimeFree(shape.image);
}

// ---- bitmaps ------------------------------------------------------------

// Integer placement under a translate-only matrix blends rows directly;
// anything else goes through the sampler.
void Canvas::drawBitmap(const Bitmap &bitmap, float left, float top, const Paint *paint) {
  if (bitmap_ == nullptr || clipBounds_.isEmpty() || bitmap.drawsNothing()) return;
  if (!std::isfinite(left) || !std::isfinite(top)) return;
  Paint plain;
  const Paint &p = paint != nullptr ? *paint : plain;
  Point origin = matrix_.mapXY(left, top);
  if (!blitsDirectly(origin, p)) {
    drawBitmapRect(bitmap, nullptr, Rect::MakeXYWH(left, top, float(bitmap.width()), float(bitmap.height())), paint);
    return;
  }
  blitDirect(bitmap, bitmap.bounds(), int64_t(origin.x), int64_t(origin.y), p);
}

// A whole-pixel translation with no shader or mask filter: pixels can be
// copied or blended straight, without a sampler.
bool Canvas::blitsDirectly(Point origin, const Paint &p) const {
  return matrix_.isTranslate() && IsIntegral(origin.x) && IsIntegral(origin.y) && p.getShader() == nullptr &&
         p.getMaskFilter() == nullptr && std::fabs(origin.x) < 1e9f && std::fabs(origin.y) < 1e9f;
}

// The part `source` of the bitmap with its pixel (source.left, source.top)
// at device (ox, oy), within the clip.
void Canvas::blitDirect(const Bitmap &bitmap, const IRect &source, int64_t ox, int64_t oy, const Paint &p) {
  IRect dst = clipBounds_;
  int64_t l = ox, t = oy, r = ox + source.width(), b = oy + source.height();
  if (l > dst.left) dst.left = int32_t(l);
  if (t > dst.top) dst.top = int32_t(t);
  if (r < dst.right) dst.right = int32_t(r);
  if (b < dst.bottom) dst.bottom = int32_t(b);
  if (dst.isEmpty()) return;
  // Device (x, y) reads bitmap pixel (x - bx, y - by).
  int64_t bx = ox - source.left, by = oy - source.top;
  // Opaque copies without alpha, filter or clip mask are plain row copies.
  if (bitmap.isOpaque() && p.getAlpha() == 255 && p.getColorFilter() == nullptr && clipMask_ == nullptr) {
    for (int32_t y = dst.top; y < dst.bottom; ++y) {
      memcpy(bitmap_->getAddr32(dst.left, y), bitmap.getAddr32(int32_t(dst.left - bx), int32_t(y - by)),
             size_t(dst.width()) * 4);
    }
    return;
  }
  if (clipMask_ == nullptr && p.getColorFilter() == nullptr && p.getBlendMode() == BlendMode::kSrcOver) {
    uint32_t alpha = p.getAlpha();
    for (int32_t y = dst.top; y < dst.bottom; ++y) {
      uint32_t *d = bitmap_->getAddr32(dst.left, y);
      const uint32_t *s = bitmap.getAddr32(int32_t(dst.left - bx), int32_t(y - by));
      BlendSrcOverRowAlpha(d, s, alpha, dst.width());
    }
    return;
  }
  Matrix toBitmap = Matrix::MakeTranslate(-float(bx), -float(by));
  BitmapSampler sampler(bitmap, source, toBitmap, false);
  Blitter blitter;
  if (EFI_ERROR(blitter.init(bitmap_, clipBounds_, clipMask_, p, Matrix(), &sampler))) return;
  blitter.blitRect(dst);
}

// Maps device pixels back into the source rectangle and samples there;
// the covered area is dst under the matrix (anti-aliased edges only when
// the paint asks and the edges are not on pixels).
void Canvas::drawBitmapRect(const Bitmap &bitmap, const IRect *src, const Rect &dst, const Paint *paint) {
  if (bitmap_ == nullptr || clipBounds_.isEmpty() || bitmap.drawsNothing()) return;
  if (!dst.isFinite() || dst.isEmpty() || !matrix_.isFinite()) return;
  IRect source = src != nullptr ? *src : bitmap.bounds();
  IRect full = bitmap.bounds();
  if (!source.intersect(full)) return;
  Paint plain;
  const Paint &p = paint != nullptr ? *paint : plain;
  // A part of the bitmap drawn at its own size on whole pixels is a copy.
  bool whole = src == nullptr || source == *src;
  if (whole && float(source.width()) == dst.width() && float(source.height()) == dst.height()) {
    Point origin = matrix_.mapXY(dst.left, dst.top);
    if (blitsDirectly(origin, p)) {
      blitDirect(bitmap, source, int64_t(origin.x), int64_t(origin.y), p);
      return;
    }
  }

  Matrix localToBitmap = Matrix::MakeTranslate(float(source.left), float(source.top));
  localToBitmap.preScale(float(source.width()) / dst.width(), float(source.height()) / dst.height());
  localToBitmap.preTranslate(-dst.left, -dst.top);
  Matrix inverse;
  if (!matrix_.invert(&inverse)) return;
  Matrix deviceToBitmap = Matrix::Concat(localToBitmap, inverse);
  BitmapSampler sampler(bitmap, source, deviceToBitmap, p.isFilterBitmap());

  Blitter blitter;
  if (EFI_ERROR(blitter.init(bitmap_, clipBounds_, clipMask_, p, inverse, &sampler))) return;
  if (matrix_.rectStaysRect() && p.getMaskFilter() == nullptr) {
    Rect device = matrix_.mapRect(dst);
    if (!p.isAntiAlias() || RectIsIntegral(device)) {
      blitter.blitRect(device.round());
      return;
    }
  }
  Path path;
  path.addRect(dst);
  path.transform(matrix_);
  if (p.getMaskFilter() == nullptr) {
    RasterFillPath(path, clipBounds_, p.isAntiAlias(), &blitter);
    return;
  }
  // Only the part of the shape the filter can spread into the clip matters.
  int32_t margin = p.getMaskFilter()->margin();
  IRect bounds;
  IRect reach{clipBounds_.left - margin, clipBounds_.top - margin, clipBounds_.right + margin,
              clipBounds_.bottom + margin};
  if (!DeviceBounds(path, 0, &bounds) || !bounds.intersect(reach)) return;
  Mask shape;
  if (!AllocMask(bounds, &shape)) return;
  MaskSink sink(shape);
  Mask blurred{};
  if (!EFI_ERROR(RasterFillPath(path, bounds, p.isAntiAlias(), &sink)) &&
      !EFI_ERROR(p.getMaskFilter()->filterMask(shape, &blurred))) {
    blitter.blitMask(blurred);
    RuntimeFree(blurred.image);
  }
  RuntimeFree(shape.image);
}

// ---- text ---------------------------------------------------------------

namespace {

// Kerning correction in 16.16 between the previous glyph's right and this
// glyph's left side-bearing deltas, rounded to whole pixels.
int32_t KerningCorrection(int32_t prevRsbDelta, int32_t lsbDelta) {
  return int32_t(uint32_t((lsbDelta - prevRsbDelta + 32) * 1024) & 0xFFFF0000u);
}

// Next code point of UTF-16 text, joining a surrogate pair.
uint32_t NextCodePoint(const CHAR16 *text, size_t length, size_t *index) {
  uint32_t c = text[(*index)++];
  if (c >= 0xD800 && c < 0xDC00 && *index < length) {
    uint32_t low = text[*index];
    if (low >= 0xDC00 && low < 0xE000) {
      ++*index;
      return (c << 10) + low - 0x35FDC00;
    }
  }
  return c;
}

// The device mask of a rendered glyph whose pen maps to origin (rounded to
// a pixel); false for a blank glyph or a pen too far out to place.
bool PlaceGlyph(const Glyph *glyph, Point origin, Mask *mask) {
  if (glyph->image == nullptr || glyph->width == 0 || glyph->height == 0) return false;
  if (!(std::fabs(origin.x) < 1e8f) || !(std::fabs(origin.y) < 1e8f)) return false;
  int64_t left = int64_t(std::floor(origin.x + 0.5f)) + glyph->left;
  int64_t top = int64_t(std::floor(origin.y + 0.5f)) + glyph->top;
  *mask = Mask{const_cast<uint8_t *>(glyph->image),
               IRect{int32_t(left), int32_t(top), int32_t(left + glyph->width), int32_t(top + glyph->height)},
               glyph->rowBytes};
  return true;
}

// Rendered glyphs met earlier in one run of text, by code point modulo the
// table size. Entries stay valid while the run is drawn: nothing purges
// the cache in between.
class RecentGlyphs {
 public:
  // The rendered glyph of codePoint, from the table or the cache; null when
  // it cannot be rendered.
  const Glyph *image(GlyphCache *cache, uint32_t codePoint) {
    const Glyph *&slot = slots_[codePoint % kSlots];
    if (slot != nullptr && slot->codePoint == codePoint) return slot;
    const Glyph *glyph = cache->getGlyphImage(codePoint);
    if (glyph != nullptr) slot = glyph;
    return glyph;
  }

 private:
  static constexpr uint32_t kSlots = 128;
  const Glyph *slots_[kSlots] = {};
};

}  // namespace

// Blends one glyph's coverage mask at the pen, or fills its outline when
// the matrix does more than translate.
void Canvas::drawGlyphAt(GlyphCache *cache, uint32_t codePoint, float x, float y, const Paint &paint) {
  if (matrix_.isTranslate()) {
    const Glyph *glyph = cache->getGlyphImage(codePoint);
    Mask mask;
    if (glyph == nullptr || !PlaceGlyph(glyph, matrix_.mapXY(x, y), &mask)) return;
    Paint fill(paint);
    fill.setStyle(Paint::kFill);
    Blitter blitter;
    if (EFI_ERROR(blitter.init(bitmap_, clipBounds_, clipMask_, fill, InverseOrIdentity(matrix_)))) return;
    MaskFilter *filter = paint.getMaskFilter();
    if (filter == nullptr) {
      blitter.blitMask(mask);
      return;
    }
    Mask blurred{};
    if (!EFI_ERROR(filter->filterMask(mask, &blurred))) {
      blitter.blitMask(blurred);
      RuntimeFree(blurred.image);
    }
    return;
  }
  Path outline;
  if (EFI_ERROR(cache->getGlyphPath(codePoint, &outline))) return;
  outline.transform(Matrix::MakeTranslate(x, y));
  Paint fill(paint);
  fill.setStyle(Paint::kFill);
  fill.setAntiAlias(true);
  drawShape(outline, fill);
}

void Canvas::drawGlyph(uint32_t codePoint, float x, float y, const Paint &paint) {
  if (bitmap_ == nullptr || clipBounds_.isEmpty() || !std::isfinite(x) || !std::isfinite(y)) return;
  GlyphCache *cache = GlyphCache::Acquire(paint.getTypeface(), paint.getTextSize());
  if (cache == nullptr) return;
  drawGlyphAt(cache, codePoint, x, y, paint);
  GlyphCache::Release(cache);
}

// Pen in 16.16: each glyph moves by the kerning correction, is drawn, and
// moves on by its advance.
void Canvas::drawText(const CHAR16 *text, size_t length, float x, float y, const Paint &paint) {
  if (bitmap_ == nullptr || clipBounds_.isEmpty() || text == nullptr || length == 0) return;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  GlyphCache *cache = GlyphCache::Acquire(paint.getTypeface(), paint.getTextSize());
  if (cache == nullptr) return;
  if (paint.getTextAlign() != Paint::kLeftAlign) {
    float width = measureText(text, length, paint);
    x -= paint.getTextAlign() == Paint::kCenterAlign ? width / 2 : width;
  }
  int64_t pen = 0;
  int32_t prevRsb = 0;
  if (matrix_.isTranslate() && paint.getMaskFilter() == nullptr) {
    // Glyph masks at the pen through one blitter for the whole run; a glyph
    // that cannot be rendered draws nothing but still advances.
    Paint fill(paint);
    fill.setStyle(Paint::kFill);
    Blitter blitter;
    RecentGlyphs recent;
    if (!EFI_ERROR(blitter.init(bitmap_, clipBounds_, clipMask_, fill, InverseOrIdentity(matrix_)))) {
      for (size_t i = 0; i < length;) {
        uint32_t cp = NextCodePoint(text, length, &i);
        const Glyph *glyph = recent.image(cache, cp);
        bool drawable = glyph != nullptr;
        if (!drawable) glyph = cache->getGlyphMetrics(cp);
        if (glyph == nullptr) continue;
        pen += KerningCorrection(prevRsb, glyph->lsbDelta);
        Mask mask;
        if (drawable && PlaceGlyph(glyph, matrix_.mapXY(x + float(double(pen) / 65536.0), y), &mask)) {
          blitter.blitMask(mask);
        }
        pen += glyph->advanceX;
        prevRsb = glyph->rsbDelta;
      }
    }
    GlyphCache::Release(cache);
    return;
  }
  for (size_t i = 0; i < length;) {
    uint32_t cp = NextCodePoint(text, length, &i);
    const Glyph *glyph = cache->getGlyphMetrics(cp);
    if (glyph == nullptr) continue;
    pen += KerningCorrection(prevRsb, glyph->lsbDelta);
    drawGlyphAt(cache, cp, x + float(double(pen) / 65536.0), y, paint);
    pen += glyph->advanceX;
    prevRsb = glyph->rsbDelta;
  }
  GlyphCache::Release(cache);
}

// The same walk as drawText without drawing.
float Canvas::measureText(const CHAR16 *text, size_t length, const Paint &paint) {
  if (text == nullptr || length == 0) return 0;
  GlyphCache *cache = GlyphCache::Acquire(paint.getTypeface(), paint.getTextSize());
  if (cache == nullptr) return 0;
  int64_t pen = 0;
  int32_t prevRsb = 0;
  for (size_t i = 0; i < length;) {
    uint32_t cp = NextCodePoint(text, length, &i);
    const Glyph *glyph = cache->getGlyphMetrics(cp);
    if (glyph == nullptr) continue;
    pen += KerningCorrection(prevRsb, glyph->lsbDelta) + glyph->advanceX;
    prevRsb = glyph->rsbDelta;
  }
  GlyphCache::Release(cache);
  return float(double(pen) / 65536.0);
}

}  // namespace gfx
