#include "raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <cmath>

#include "font_host.h"

namespace gfx {

namespace {

// A pool-backed FreeType outline.
struct OutlineBuffer {
  FT_Outline outline{};
  ~OutlineBuffer() {
    RuntimeFree(outline.points);
    RuntimeFree(outline.tags);
    RuntimeFree(outline.contours);
  }
  bool allocate(size_t points, size_t contours) {
    outline.points = static_cast<FT_Vector *>(RuntimeAllocZeroed((points ? points : 1) * sizeof(FT_Vector)));
    outline.tags = static_cast<char *>(RuntimeAllocZeroed(points ? points : 1));
    outline.contours = static_cast<short *>(RuntimeAllocZeroed((contours ? contours : 1) * sizeof(short)));
    return outline.points && outline.tags && outline.contours;
  }
};

// Device float to 26.6, clamped to the raster's coordinate range.
FT_Pos To26_6(float v) {
  if (v > kRasterCoordinateLimit) v = kRasterCoordinateLimit;
  if (v < -kRasterCoordinateLimit) v = -kRasterCoordinateLimit;
  return FT_Pos(std::lround(double(v) * 64.0));
}

// Converts a path (already in the outline's space, scaled by `scale`) to a
// FreeType outline. Contours of a single point are dropped.
EFI_STATUS BuildOutline(const Path &path, float scale, OutlineBuffer *buffer) {
  if (path.failed()) return EFI_INVALID_PARAMETER;
  // Each verb adds at most 3 points; moves can add a contour each.
  size_t maxPoints = path.countPoints() + path.countVerbs();
  if (path.countPoints() > kRasterMaxPoints) return EFI_BAD_BUFFER_SIZE;
  if (!buffer->allocate(maxPoints, path.countVerbs())) return EFI_OUT_OF_RESOURCES;
  FT_Outline &o = buffer->outline;
  size_t n = 0, contours = 0, contourStart = 0;
  auto add = [&](Point p, char tag) {
    o.points[n].x = To26_6(p.x * scale);
    o.points[n].y = To26_6(p.y * scale);
    o.tags[n] = tag;
    ++n;
  };
  auto finish = [&]() {
    if (n - contourStart >= 2) {
      o.contours[contours++] = short(n - 1);
    } else {
      n = contourStart;
    }
    contourStart = n;
  };
  Path::Iter iter(path);
  Point pts[4];
  for (Path::Verb v = iter.next(pts); v != Path::kDone; v = iter.next(pts)) {
    switch (v) {
      case Path::kMove:
        finish();
        add(pts[0], FT_CURVE_TAG_ON);
        break;
      case Path::kLine:
        add(pts[1], FT_CURVE_TAG_ON);
        break;
      case Path::kQuad:
        add(pts[1], FT_CURVE_TAG_CONIC);
        add(pts[2], FT_CURVE_TAG_ON);
        break;
      case Path::kCubic:
        add(pts[1], FT_CURVE_TAG_CUBIC);
        add(pts[2], FT_CURVE_TAG_CUBIC);
        add(pts[3], FT_CURVE_TAG_ON);
        break;
      default:
        break;
    }
    if (n > kRasterMaxPoints) return EFI_BAD_BUFFER_SIZE;
  }
  finish();
  if (contours > size_t(FT_OUTLINE_CONTOURS_MAX)) return EFI_BAD_BUFFER_SIZE;
  o.n_points = short(n);
  o.n_contours = short(contours);
  o.flags = path.fillType() == Path::kEvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : 0;
  return EFI_SUCCESS;
}

struct SpanContext {
  CoverageSink *sink;
  bool antiAlias;
};

// FreeType's span callback: converts and forwards one row, thresholding
// coverage when anti-aliasing is off.
void SpanCallback(int y, int count, const FT_Span *spans, void *user) {
  SpanContext *context = static_cast<SpanContext *>(user);
  CoverageSpan out[64];
  int32_t used = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t c = spans[i].coverage;
    if (!context->antiAlias) {
      if (c < 128) continue;
      c = 255;
    }
    out[used++] = CoverageSpan{spans[i].x, spans[i].len, c};
    if (used == 64) {
      context->sink->blitSpans(y, out, used);
      used = 0;
    }
  }
  if (used) context->sink->blitSpans(y, out, used);
}

// Outline decomposition back into a path, each point mapped from 26.6
// stroke space to device space.
struct DecomposeContext {
  Path *path;
  Matrix map;
  bool first;
};

Point FromOutline(const DecomposeContext *c, const FT_Vector *v) {
  return c->map.mapXY(float(v->x) / 64.0f, float(v->y) / 64.0f);
}

int MoveToCallback(const FT_Vector *to, void *user) {
  DecomposeContext *c = static_cast<DecomposeContext *>(user);
  if (!c->first) c->path->close();
  c->first = false;
  Point p = FromOutline(c, to);
  c->path->moveTo(p.x, p.y);
  return 0;
}

int LineToCallback(const FT_Vector *to, void *user) {
  DecomposeContext *c = static_cast<DecomposeContext *>(user);
  Point p = FromOutline(c, to);
  c->path->lineTo(p.x, p.y);
  return 0;
}

int ConicToCallback(const FT_Vector *control, const FT_Vector *to, void *user) {
  DecomposeContext *c = static_cast<DecomposeContext *>(user);
  Point p1 = FromOutline(c, control), p2 = FromOutline(c, to);
  c->path->quadTo(p1.x, p1.y, p2.x, p2.y);
  return 0;
}

int CubicToCallback(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
  DecomposeContext *c = static_cast<DecomposeContext *>(user);
  Point p1 = FromOutline(c, c1), p2 = FromOutline(c, c2), p3 = FromOutline(c, to);
  c->path->cubicTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
  return 0;
}

// Uniform scale with rotation (or reflection): strokes keep their shape
// when stroked after the matrix.
bool IsSimilarity(const Matrix &m) {
  if (m.hasPerspective()) return false;
  double a = m.get(Matrix::kScaleX), b = m.get(Matrix::kSkewX), c = m.get(Matrix::kSkewY),
         d = m.get(Matrix::kScaleY);
  double l1 = a * a + c * c, l2 = b * b + d * d;
  double tol = 1e-6 * (l1 + l2);
  return std::fabs(a * b + c * d) <= tol && std::fabs(l1 - l2) <= tol;
}

FT_Vector ToVector(Point p) { return FT_Vector{To26_6(p.x), To26_6(p.y)}; }

// Line pieces for a curve so that the chords stay within about 0.1 pixel
// of it (the error of n chords is about the control polygon's second
// difference / (8 n^2)); at most 64.
int32_t FlattenCount(const Point *pts, bool cubic) {
  auto second = [](Point a, Point b, Point c) {
    float dx = a.x - 2 * b.x + c.x, dy = a.y - 2 * b.y + c.y;
    return std::sqrt(dx * dx + dy * dy);
  };
  float d = second(pts[0], pts[1], pts[2]);
  if (cubic) {
    float d2 = second(pts[1], pts[2], pts[3]);
    d = (d > d2 ? d : d2) * 1.5f;
  }
  float n = std::ceil(std::sqrt(d / 0.8f));
  if (!(n >= 1)) return 1;
  return n > 64 ? 64 : int32_t(n);
}

bool SameVector(const FT_Vector &a, const FT_Vector &b) { return a.x == b.x && a.y == b.y; }

// Feeds one path into the stroker, contour by contour. A sub-path is begun
// only at its first segment that moves on the 26.6 grid: FreeType's stroker
// must not be handed a sub-path without a real segment.
void FeedStroker(FT_Stroker stroker, const Path &path) {
  const uint8_t *verbs = path.verbs();
  auto contourClosed = [&](size_t from) {
    for (size_t i = from + 1; i < path.countVerbs(); ++i) {
      if (verbs[i] == Path::kMove) return false;
      if (verbs[i] == Path::kClose) return true;
    }
    return false;
  };
  Path::Iter iter(path);
  Point pts[4];
  bool begun = false, closed = false;
  FT_Vector current{0, 0};
  size_t verbIndex = 0;
  auto beginIfNeeded = [&]() {
    if (!begun) {
      FT_Stroker_BeginSubPath(stroker, &current, closed ? 0 : 1);
      begun = true;
    }
  };
  // A straight piece; zero-length ones are dropped before they can leave
  // a sub-path without segments.
  auto lineTo = [&](FT_Vector to) {
    if (SameVector(to, current)) return;
    beginIfNeeded();
    FT_Stroker_LineTo(stroker, &to);
    current = to;
  };
  for (Path::Verb v = iter.next(pts); v != Path::kDone; v = iter.next(pts), ++verbIndex) {
    if (v == Path::kMove || v == Path::kClose) {
      if (begun) FT_Stroker_EndSubPath(stroker);
      begun = false;
      if (v == Path::kMove) {
        current = ToVector(pts[0]);
        closed = contourClosed(verbIndex);
      }
      continue;
    }
    if (v == Path::kLine) {
      lineTo(ToVector(pts[1]));
    } else if (v == Path::kQuad || v == Path::kCubic) {
      // Curves are flattened here: FreeType's own curve stroking can drop a
      // degenerate curve and then fail on the empty sub-path it leaves.
      int32_t n = FlattenCount(pts, v == Path::kCubic);
      for (int32_t i = 1; i <= n; ++i) {
        float t = float(i) / float(n), u = 1 - t;
        Point q;
        if (v == Path::kQuad) {
          q = Point{u * u * pts[0].x + 2 * u * t * pts[1].x + t * t * pts[2].x,
                    u * u * pts[0].y + 2 * u * t * pts[1].y + t * t * pts[2].y};
        } else {
          q = Point{u * u * u * pts[0].x + 3 * u * u * t * pts[1].x + 3 * u * t * t * pts[2].x + t * t * t * pts[3].x,
                    u * u * u * pts[0].y + 3 * u * u * t * pts[1].y + 3 * u * t * t * pts[2].y + t * t * t * pts[3].y};
        }
        lineTo(ToVector(i == n ? pts[v == Path::kQuad ? 2 : 3] : q));
      }
    }
  }
  if (begun) FT_Stroker_EndSubPath(stroker);
}

}  // namespace

// Builds the outline and runs FreeType's anti-aliasing rasteriser in direct
// mode with the clip box.
EFI_STATUS RasterFillPath(const Path &devicePath, const IRect &clip, bool antiAlias, CoverageSink *sink) {
  if (sink == nullptr) return EFI_INVALID_PARAMETER;
  if (devicePath.failed()) return EFI_INVALID_PARAMETER;
  if (clip.isEmpty() || devicePath.isEmpty()) return EFI_SUCCESS;
  FT_Library library = FontHostLibrary();
  if (library == nullptr) return EFI_OUT_OF_RESOURCES;
  OutlineBuffer buffer;
  EFI_STATUS status = BuildOutline(devicePath, 1.0f, &buffer);
  if (EFI_ERROR(status)) return status;
  if (buffer.outline.n_points == 0) return EFI_SUCCESS;
  SpanContext context{sink, antiAlias};
  FT_Raster_Params params{};
  params.source = &buffer.outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = SpanCallback;
  params.user = &context;
  params.clip_box.xMin = clip.left;
  params.clip_box.yMin = clip.top;
  params.clip_box.xMax = clip.right;
  params.clip_box.yMax = clip.bottom;
  FT_Error error = FT_Outline_Render(library, &buffer.outline, &params);
  return error == 0 ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Strokes in a space where the stroke keeps its shape: device space for a
// hairline or a similarity matrix, else the local path scaled up by the
// matrix's largest stretch (so the 26.6 grid stays fine) and mapped through
// the rest of the matrix afterwards.
EFI_STATUS RasterStrokePath(const Path &localPath, const Matrix &matrix, const Paint &paint, Path *out) {
  if (out == nullptr) return EFI_INVALID_PARAMETER;
  out->reset();
  out->setFillType(Path::kWinding);
  if (localPath.failed() || !matrix.isFinite() || matrix.hasPerspective()) return EFI_INVALID_PARAMETER;
  if (localPath.isEmpty()) return EFI_SUCCESS;
  float width = paint.getStrokeWidth();
  float stretch = matrix.maxScale();
  if (!(stretch > 0)) return EFI_SUCCESS;

  Path strokeSpace;
  EFI_STATUS status = strokeSpace.copyFrom(localPath);
  if (EFI_ERROR(status)) return status;
  Matrix back;  // stroke space to device space
  float strokeWidth;
  if (width == 0 || IsSimilarity(matrix)) {
    strokeSpace.transform(matrix);
    strokeWidth = width == 0 ? 1.0f : width * stretch;
  } else {
    strokeSpace.transform(Matrix::MakeScale(stretch, stretch));
    back = Matrix::Concat(matrix, Matrix::MakeScale(1 / stretch, 1 / stretch));
    strokeWidth = width * stretch;
  }
  if (strokeSpace.failed()) return EFI_INVALID_PARAMETER;
  if (strokeSpace.countPoints() > kRasterMaxPoints) return EFI_BAD_BUFFER_SIZE;
  if (!(strokeWidth < kRasterCoordinateLimit)) return EFI_INVALID_PARAMETER;

  FT_Library library = FontHostLibrary();
  if (library == nullptr) return EFI_OUT_OF_RESOURCES;
  FT_Stroker stroker = nullptr;
  if (FT_Stroker_New(library, &stroker) != 0) return EFI_OUT_OF_RESOURCES;
  static const FT_Stroker_LineCap kCaps[] = {FT_STROKER_LINECAP_BUTT, FT_STROKER_LINECAP_ROUND,
                                             FT_STROKER_LINECAP_SQUARE};
  static const FT_Stroker_LineJoin kJoins[] = {FT_STROKER_LINEJOIN_MITER_FIXED, FT_STROKER_LINEJOIN_ROUND,
                                               FT_STROKER_LINEJOIN_BEVEL};
  float miter = paint.getStrokeMiter();
  if (miter < 1) miter = 1;
  if (miter > 1000) miter = 1000;
  FT_Stroker_Set(stroker, FT_Fixed(std::lround(double(strokeWidth) * 32.0)), kCaps[paint.getStrokeCap() % 3],
                 kJoins[paint.getStrokeJoin() % 3], FT_Fixed(double(miter) * 65536.0));
  FeedStroker(stroker, strokeSpace);

  FT_UInt points = 0, contours = 0;
  OutlineBuffer buffer;
  if (FT_Stroker_GetCounts(stroker, &points, &contours) != 0) {
    FT_Stroker_Done(stroker);
    return EFI_OUT_OF_RESOURCES;
  }
  if (points > kRasterMaxPoints || contours > FT_UInt(FT_OUTLINE_CONTOURS_MAX)) {
    FT_Stroker_Done(stroker);
    return EFI_BAD_BUFFER_SIZE;
  }
  if (points == 0) {
    FT_Stroker_Done(stroker);
    return EFI_SUCCESS;
  }
  if (!buffer.allocate(points, contours)) {
    FT_Stroker_Done(stroker);
    return EFI_OUT_OF_RESOURCES;
  }
  FT_Stroker_Export(stroker, &buffer.outline);
  FT_Stroker_Done(stroker);

  DecomposeContext context{out, back, true};
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveToCallback;
  funcs.line_to = LineToCallback;
  funcs.conic_to = ConicToCallback;
  funcs.cubic_to = CubicToCallback;
  if (FT_Outline_Decompose(&buffer.outline, &funcs, &context) != 0) return EFI_INVALID_PARAMETER;
  out->close();
  return out->failed() ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

}  // namespace gfx
