// Each primitive drawn with our canvas and with cairo, compared channel by
// channel. Exact where both sides must agree to the bit (opaque
// axis-aligned fills, clips, blits, nearest 2x scaling); elsewhere bounded
// by mean and maximum channel difference:
//   anti-aliased fills      mean <= 0.5, max <= 80  (two area rasterisers
//                           differ on curve flattening and at sharp vertices)
//   strokes                 mean <= 1.0, max <= 96  (join/cap tessellation)
//   radial gradient         mean <= 0.6, max <= 3
//   bilinear scaling        mean <= 0.6, max <= 4   (8- vs 7-bit weights)
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "canvas.h"
#include "gfx/core/pixel_compare.h"
#include "gfx/gfx_test_pool.h"
#include "shader.h"

namespace {

using gfx::Bitmap;
using gfx::Canvas;
using gfx::Paint;
using gfx::Rect;
using gfx_test::PixelDiff;
using gfx_test::SideBySide;

constexpr double kPi = 3.14159265358979323846;

TEST(CanvasPixelsTest, OpaqueAxisAlignedFillsAndClipsAreExact) {
  struct Case {
    Rect rect;
    gfx::Color color;
    bool clip;
  } cases[] = {
      {{0, 0, 64, 48}, 0xFF204060, false},
      {{3, 5, 40, 17}, 0xFFFF0000, false},
      {{10.3f, 4.2f, 30.7f, 40.8f}, 0xFF00FF00, false},  // non-AA edges round to pixels
      {{-20, -20, 20, 20}, 0xFF0000FF, false},
      {{0, 0, 64, 48}, 0xFFFFFF00, true},  // clipped to {8, 8, 40, 30}
  };
  for (const auto &c : cases) {
    // A new pair of surfaces for each case, because the clip set on the cairo context below would
    // otherwise carry over into the next one.
    SideBySide s(64, 48, 0xFF808080);
    Canvas canvas(&s.bitmap);
    Paint paint;
    paint.setColor(c.color);
    if (c.clip) {
      canvas.clipRect(Rect{8, 8, 40, 30});
      // Our rectangles hold edges while cairo takes a corner and a size, so {8, 8, 40, 30} becomes
      // 32 by 22 at (8, 8). cairo_clip also clears the path, which keeps this rectangle out of the
      // later fill.
      cairo_rectangle(s.cr, 8, 8, 32, 22);
      cairo_clip(s.cr);
    }
    canvas.drawRect(c.rect, paint);
    // Without anti-aliasing a pixel is filled when its centre is inside. The edges 10.3 and 30.7
    // therefore take in columns 10 to 30, whose centres run from 10.5 to 30.5.
    cairo_set_antialias(s.cr, CAIRO_ANTIALIAS_NONE);
    s.SetColor(c.color);
    cairo_rectangle(s.cr, c.rect.left, c.rect.top, c.rect.width(), c.rect.height());
    cairo_fill(s.cr);
    PixelDiff d = s.Diff();
    EXPECT_EQ(d.max, 0) << d;
  }
}

// A 16 x 12 source whose colour (and, unless opaque, alpha) changes from
// pixel to pixel.
bool FillBlitSource(Bitmap *src, bool opaque) {
  if (EFI_ERROR(src->allocPixels(16, 12))) return false;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      // Alpha runs from 0 at (0, 0) to 15 * 16 + 11 = 251, so the blended source has a fully
      // transparent pixel but no fully opaque one. The colours are premultiplied because cairo
      // reads this same memory as ARGB32, which is premultiplied too.
      uint32_t a = opaque ? 255 : uint32_t(x * 16 + y);
      *src->getAddr32(x, y) = gfx::PremultiplyColor(gfx::ColorSetARGB(a, x * 15, y * 20, 200));
    }
  // Set after allocPixels, which clears the flag. It holds here because with opaque set each pixel
  // was written with alpha 255.
  src->setOpaque(opaque);
  return true;
}

TEST(CanvasPixelsTest, BlitsAreExactOpaqueAndBlended) {
  for (bool opaque : {true, false}) {
    SideBySide s(40, 30, 0xFF336699);
    Bitmap src;
    ASSERT_TRUE(FillBlitSource(&src, opaque));
    Canvas canvas(&s.bitmap);
    // The translation moves the blits to x = 7 and x = 32, the positions given to cairo directly.
    // The second one would reach (48, 37) on a 40 x 30 target, so only its top left 8 x 5 pixels
    // are drawn.
    canvas.translate(2, 0);
    canvas.drawBitmap(src, 5, 7);
    canvas.drawBitmap(src, 30, 25);  // partly outside
    // The surface wraps the bitmap's own memory without copying it, so src must stay alive and
    // unchanged while cairo paints from it.
    cairo_surface_t *img = cairo_image_surface_create_for_data(static_cast<unsigned char *>(src.pixels()),
                                                               CAIRO_FORMAT_ARGB32, 16, 12, int(src.rowBytes()));
    cairo_set_source_surface(s.cr, img, 7, 7);
    cairo_paint(s.cr);
    cairo_set_source_surface(s.cr, img, 32, 25);
    cairo_paint(s.cr);
    cairo_surface_destroy(img);
    PixelDiff d = s.Diff();
    EXPECT_EQ(d.max, 0) << (opaque ? "opaque " : "blended ") << d;
  }
}

// A part of a bitmap drawn at its own size on whole pixels (as a view's
// cache is composed) is the same copy or blend as a clipped blit.
TEST(CanvasPixelsTest, BitmapPartsAtTheirOwnSizeAreExact) {
  for (bool opaque : {true, false}) {
    for (uint32_t alpha : {255u, 128u}) {
      SideBySide s(40, 30, 0xFF336699);
      Bitmap src;
      ASSERT_TRUE(FillBlitSource(&src, opaque));
      Canvas canvas(&s.bitmap);
      canvas.translate(2, 0);
      Paint paint;
      paint.setAlpha(alpha);
      // The part and its destination are both 10 x 8, which makes the scale exactly one; a
      // destination of another size would be resampled and could not be held to these bounds.
      const gfx::IRect part{3, 2, 13, 10};
      canvas.drawBitmapRect(src, &part, Rect{5, 7, 15, 15}, &paint);
      cairo_surface_t *img = cairo_image_surface_create_for_data(static_cast<unsigned char *>(src.pixels()),
                                                                 CAIRO_FORMAT_ARGB32, 16, 12, int(src.rowBytes()));
      cairo_rectangle(s.cr, 7, 7, 10, 8);
      cairo_clip(s.cr);
      // Places the whole source so that its pixel (3, 2), the corner of the part, lands on (7, 7).
      // The clip then hides everything outside the part.
      cairo_set_source_surface(s.cr, img, 7 - 3, 7 - 2);
      cairo_paint_with_alpha(s.cr, alpha / 255.0);
      cairo_surface_destroy(img);
      PixelDiff d = s.Diff();
      // Alpha 255 is exactly 1.0 for cairo and must match to the bit. 128 / 255 has no exact
      // binary fraction, so one step of rounding is allowed.
      EXPECT_LE(d.max, alpha == 255 ? 0 : 1) << (opaque ? "opaque " : "blended ") << alpha << " " << d;
    }
  }
}

TEST(CanvasPixelsTest, TranslucentFillBlendsLikeCairo) {
  SideBySide s(32, 32, 0xFF00FF00);
  Canvas canvas(&s.bitmap);
  Paint paint;
  paint.setColor(0x80FF0000);
  canvas.drawRect(Rect{4, 4, 28, 28}, paint);
  s.SetColor(0x80FF0000);
  cairo_rectangle(s.cr, 4, 4, 24, 24);
  cairo_fill(s.cr);
  PixelDiff d = s.Diff();
  EXPECT_LE(d.max, 1) << d;  // cairo converts the colour through doubles
}

// Our canvas draws inside the switch, while cairo only gathers its path there and fills it once
// afterwards. Each case must therefore leave a complete cairo path behind.
TEST(CanvasPixelsTest, AntiAliasedShapesStayWithinBounds) {
  struct Case {
    const char *name;
    int kind;  // 0 round rect, 1 circle, 2 rotated rect, 3 even-odd star
  } cases[] = {{"round rect", 0}, {"circle", 1}, {"rotated rect", 2}, {"even-odd star", 3}};
  for (const auto &c : cases) {
    SideBySide s(80, 80, 0xFFFFFFFF);
    Canvas canvas(&s.bitmap);
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(0xFF103070);
    s.SetColor(0xFF103070);
    switch (c.kind) {
      case 0: {
        canvas.drawRoundRect(Rect{10.5f, 12.25f, 70.5f, 60.75f}, 9, 9, paint);
        double x = 10.5, y = 12.25, w = 60, h = 48.5, r = 9;
        cairo_new_sub_path(s.cr);
        // With y pointing down, angles grow clockwise on screen, so the arcs go top right, bottom
        // right, bottom left, top left. cairo joins each arc to the end of the one before with a
        // straight line, which forms the sides.
        cairo_arc(s.cr, x + w - r, y + r, r, -kPi / 2, 0);
        cairo_arc(s.cr, x + w - r, y + h - r, r, 0, kPi / 2);
        cairo_arc(s.cr, x + r, y + h - r, r, kPi / 2, kPi);
        cairo_arc(s.cr, x + r, y + r, r, kPi, 3 * kPi / 2);
        cairo_close_path(s.cr);
        break;
      }
      case 1:
        canvas.drawCircle(40.3f, 39.6f, 27.5f, paint);
        cairo_arc(s.cr, 40.3, 39.6, 27.5, 0, 2 * kPi);
        break;
      case 2:
        canvas.rotate(30, 40, 40);
        canvas.drawRect(Rect{20, 25, 60, 55}, paint);
        // Our rotate takes degrees and a pivot; cairo takes radians and turns about the origin.
        // The pivot is therefore moved to the origin and back, and the calls must keep this order
        // because the last one applies to the points first.
        cairo_translate(s.cr, 40, 40);
        cairo_rotate(s.cr, 30 * kPi / 180);
        cairo_translate(s.cr, -40, -40);
        cairo_rectangle(s.cr, 20, 25, 40, 30);
        break;
      case 3: {
        gfx::Path star;
        star.setFillType(gfx::Path::kEvenOdd);
        cairo_set_fill_rule(s.cr, CAIRO_FILL_RULE_EVEN_ODD);
        for (int i = 0; i < 5; ++i) {
          // Each step turns 144 degrees and so skips a vertex, which makes the five edges cross.
          // The middle is wound twice: even-odd leaves it empty where a winding fill would paint
          // it. The point (40, 44) checked below is 2 pixels from the centre (40, 42), well inside
          // that hole.
          double a = -kPi / 2 + i * 4 * kPi / 5;
          float px = float(40 + 35 * std::cos(a)), py = float(42 + 35 * std::sin(a));
          if (i == 0) star.moveTo(px, py), cairo_move_to(s.cr, px, py);
          else star.lineTo(px, py), cairo_line_to(s.cr, px, py);
        }
        star.close();
        cairo_close_path(s.cr);
        canvas.drawPath(star, paint);
        break;
      }
    }
    cairo_fill(s.cr);
    PixelDiff d = s.Diff();
    EXPECT_LE(d.mean, 0.5) << c.name << ": " << d;
    EXPECT_LE(d.max, 80) << c.name << ": " << d;
    if (c.kind == 3) {
      EXPECT_EQ(s.bitmap.getColor(40, 44), 0xFFFFFFFFu) << "even-odd leaves the centre empty";
    }
  }
}

TEST(CanvasPixelsTest, StrokesJoinsAndCapsStayWithinBounds) {
  struct Case {
    const char *name;
    float width;
    Paint::Join join;
    Paint::Cap cap;
    cairo_line_join_t cairoJoin;
    cairo_line_cap_t cairoCap;
  } cases[] = {
      {"miter butt", 6, Paint::kMiterJoin, Paint::kButtCap, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_CAP_BUTT},
      {"round round", 7, Paint::kRoundJoin, Paint::kRoundCap, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_CAP_ROUND},
      {"bevel square", 5, Paint::kBevelJoin, Paint::kSquareCap, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_CAP_SQUARE},
      {"thin", 1.5f, Paint::kMiterJoin, Paint::kButtCap, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_CAP_BUTT},
  };
  const gfx::Point run[] = {{10, 70}, {30, 15}, {50, 60}, {85, 20}, {90, 70}};
  for (const auto &c : cases) {
    SideBySide s(100, 90, 0xFFFFFFFF);
    Canvas canvas(&s.bitmap);
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(0xFF802020);
    paint.setStrokeWidth(c.width);
    paint.setStrokeJoin(c.join);
    paint.setStrokeCap(c.cap);
    canvas.drawPoints(Canvas::kPolygon, 5, run, paint);
    s.SetColor(0xFF802020);
    cairo_set_line_width(s.cr, c.width);
    cairo_set_line_join(s.cr, c.cairoJoin);
    cairo_set_line_cap(s.cr, c.cairoCap);
    // The paint sets no miter limit, so its default is compared with 4 here; cairo's own default
    // is 10. The sharpest corner, about 44 degrees at (30, 15), needs 1 / sin(22 degrees), or
    // about 2.7, so the corners stay mitred.
    cairo_set_miter_limit(s.cr, 4);
    // The first cairo_line_to finds no current point and acts as a move. The path is left open, so
    // both ends get caps.
    for (const auto &p : run) cairo_line_to(s.cr, p.x, p.y);
    cairo_stroke(s.cr);
    PixelDiff d = s.Diff();
    EXPECT_LE(d.mean, 1.0) << c.name << ": " << d;
    EXPECT_LE(d.max, 96) << c.name << ": " << d;
  }
  // A one-pixel line along the bottom edge lights exactly the last row.
  SideBySide s(20, 10, 0);
  Canvas canvas(&s.bitmap);
  Paint line;
  line.setColor(0xFFFFFFFF);
  line.setStrokeWidth(1);
  // A width of 1 around y = 9 spans 8.5 to 9.5, with its edges exactly on the centres of rows 8
  // and 9. The checks below fix that tie: row 9 is lit and row 8 stays clear.
  canvas.drawLine(0, 9, 20, 9, line);
  EXPECT_EQ(*s.bitmap.getAddr32(5, 9), 0xFFFFFFFFu);
  EXPECT_EQ(*s.bitmap.getAddr32(5, 8), 0u);
}

TEST(CanvasPixelsTest, RadialGradientMatchesCairo) {
  SideBySide s(64, 24, 0xFF000000);
  Canvas canvas(&s.bitmap);
  // Both ends have the same red, green and blue and differ only in alpha, so mixing the colours
  // before or after premultiplying gives the same ramp.
  gfx::RadialGradient *g = gfx::RadialGradient::Create({0, 12}, 64, 0xFF40A0FF, 0x0040A0FF);
  ASSERT_NE(g, nullptr);
  Paint paint;
  paint.setShader(g);
  // The paint has to hold its own reference from setShader on, since the gradient is still needed
  // by the draw below.
  g->unref();
  canvas.drawRect(Rect{0, 0, 64, 24}, paint);
  cairo_pattern_t *pat = cairo_pattern_create_radial(0, 12, 0, 0, 12, 64);
  cairo_pattern_add_color_stop_rgba(pat, 0, 0x40 / 255.0, 0xA0 / 255.0, 1, 1);
  cairo_pattern_add_color_stop_rgba(pat, 1, 0x40 / 255.0, 0xA0 / 255.0, 1, 0);
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  cairo_set_source(s.cr, pat);
  cairo_rectangle(s.cr, 0, 0, 64, 24);
  cairo_fill(s.cr);
  cairo_pattern_destroy(pat);
  PixelDiff d = s.Diff();
  EXPECT_LE(d.mean, 0.6) << d;
  EXPECT_LE(d.max, 3) << d;
  // Nearly opaque beside the centre, faded at the far edge, same hue.
  EXPECT_GE(*s.bitmap.getAddr32(0, 12) >> 24, 250u);
  // The centre of this pixel is (63.5, 0.5), about 64.5 from the gradient's centre at (0, 12) and
  // so just past the radius of 64.
  EXPECT_EQ(*s.bitmap.getAddr32(63, 0), 0xFF000000u) << "beyond the radius only the background";
}

TEST(CanvasPixelsTest, ScaledBitmapsNearestExactBilinearBounded) {
  Bitmap src;
  ASSERT_EQ(src.allocPixels(20, 10), EFI_SUCCESS);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) *src.getAddr32(x, y) = gfx::ColorSetARGB(255, x * 12, y * 25, (x * y) & 0xFF);
  src.setOpaque(true);
  for (bool bilinear : {false, true}) {
    SideBySide s(40, 20, 0xFF000000);
    Canvas canvas(&s.bitmap);
    Paint paint;
    paint.setFilterBitmap(bilinear);
    // A null source rectangle takes the whole bitmap, which doubles 20 x 10 to 40 x 20. Target
    // centres 0.5 and 1.5 map to 0.25 and 0.75 in the source, never onto a pixel border, so
    // nearest sampling has no ties to settle and can be exact.
    canvas.drawBitmapRect(src, nullptr, Rect{0, 0, 40, 20}, &paint);
    cairo_surface_t *img = cairo_image_surface_create_for_data(static_cast<unsigned char *>(src.pixels()),
                                                               CAIRO_FORMAT_ARGB32, 20, 10, int(src.rowBytes()));
    // The scale must come before the source is set, because cairo fixes a source to the
    // transformation in force at that moment.
    cairo_scale(s.cr, 2, 2);
    cairo_set_source_surface(s.cr, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(s.cr), bilinear ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    // Filter and extend belong to the current source pattern, so they are set after it. By default
    // a surface is transparent beyond its edges, and bilinear sampling would darken the border;
    // padding repeats the edge pixels instead.
    cairo_pattern_set_extend(cairo_get_source(s.cr), CAIRO_EXTEND_PAD);
    cairo_paint(s.cr);
    cairo_surface_destroy(img);
    PixelDiff d = s.Diff();
    if (bilinear) {
      EXPECT_LE(d.mean, 0.6) << d;
      EXPECT_LE(d.max, 4) << d;
    } else {
      EXPECT_EQ(d.max, 0) << d;
    }
  }
}

}  // namespace
