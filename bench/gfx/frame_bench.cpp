// A whole 1920 x 1080 frame as the setup draws it: clear, a translucent
// full-screen backdrop image, 40 opaque rectangles, 20 anti-aliased round
// rectangles, 60 lines of 80 characters of 18 px text, and a 600 x 400
// panel over a blurred shadow (radius 10). cairo draws the same frame; it
// has no blur, so its shadow is blurred by pixman's gaussian (the library
// under cairo) over the shadow's own mask. The argument is 1 for the frame
// with its shadow, 0 for the frame without it (what cairo can draw alone).
#include <benchmark/benchmark.h>
#include <cairo-ft.h>

#include "bench_target.h"
#include "canvas.h"
#include "frame_scene.h"
#include "mask_filter.h"
#include "typeface.h"

namespace {

using gfx_bench::Box;
using gfx_bench::kFrameHeight;
using gfx_bench::kFrameWidth;
using gfx_bench::kPanelH;
using gfx_bench::kPanelW;
using gfx_bench::kPanelX;
using gfx_bench::kPanelY;
using gfx_bench::kShadowOffset;
using gfx_bench::kShadowPad;
using gfx_bench::kShadowRadius;
using gfx_bench::OpaqueRect;
using gfx_bench::RoundRect;
using gfx_bench::Target;

constexpr int kWidth = kFrameWidth, kHeight = kFrameHeight;
const char *const kText = gfx_bench::kFrameText;

// One 8-bit channel of an ARGB color on cairo's 0 to 1 scale: shift 24 of 0xE0306090 gives 224 /
// 255, about 0.88.
double Channel(uint32_t color, int shift) { return double((color >> shift) & 0xFF) / 255.0; }

void FrameOurs(benchmark::State &state) {
  const bool withShadow = state.range(0) != 0;
  Target t(kWidth, kHeight);
  // Font, backdrop and paints are made before the loop, so an iteration times drawing alone. The
  // font must be checked before DrawFrame uses it.
  gfx_bench::FrameResources resources;
  if (!resources.ok()) {
    state.SkipWithError("font missing");
    return;
  }
  gfx::Canvas canvas(&t.bitmap);
  for (auto _ : state) {
    gfx_bench::DrawFrame(&canvas, &resources, withShadow);
    benchmark::ClobberMemory();
  }
}

// Repeats the steps of DrawFrame in the same order with cairo calls, taking boxes and panel
// geometry from the shared scene. Surfaces, font face and blur filters are built ahead of the
// loop; the shadow's mask is filled and blurred inside it, as part of the frame.
void FrameCairo(benchmark::State &state) {
  const bool withShadow = state.range(0) != 0;
  Target t(kWidth, kHeight);
  gfx::Bitmap backdrop;
  // Declared after backdrop, so its destructor frees the pixels while the bitmap still exists.
  gfx_bench::HugePixels backdropPixels(&backdrop, kWidth, kHeight);
  gfx_bench::FillTranslucent(&backdrop);
  // The surface borrows the backdrop's pixels. It is destroyed at the end of the function, before
  // backdropPixels frees them.
  cairo_surface_t *image = cairo_image_surface_create_for_data(static_cast<unsigned char *>(backdrop.pixels()),
                                                               CAIRO_FORMAT_ARGB32, kWidth, kHeight,
                                                               int(backdrop.rowBytes()));
  FT_Library library;
  FT_Face ftFace;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, gfx_bench::kFont, 0, &ftFace) != 0) {
    state.SkipWithError("font missing");
    return;
  }
  cairo_font_face_t *face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
  // The shadow's mask with room for the spread, blurred by pixman.
  const int sw = int(kPanelW) + 2 * kShadowPad, sh = int(kPanelH) + 2 * kShadowPad;
  pixman_image_t *shape = pixman_image_create_bits(PIXMAN_a8, sw, sh, nullptr, 0);
  gfx_bench::PixmanBlur blur(sw, sh, gfx::BlurMaskFilter::RadiusToSigma(kShadowRadius));
  // pixman colors have 16 bits a channel: the shadow's alpha 0xA0 widens to 0xA0A0, since 0xA0 x
  // 257 = 0xA0A0.
  pixman_color_t opaque{0, 0, 0, 0xFFFF}, none{0, 0, 0, 0}, shadowColor{0, 0, 0, 0xA0A0};
  pixman_image_t *solid = pixman_image_create_solid_fill(&shadowColor);
  pixman_rectangle16_t all{0, 0, uint16_t(sw), uint16_t(sh)};
  // The mask is 640 x 440, and the 600 x 400 shape sits at (20, 20), leaving 20 pixels on every
  // side for the blur to spread into.
  pixman_rectangle16_t rect{int16_t(kShadowPad), int16_t(kShadowPad), uint16_t(kPanelW), uint16_t(kPanelH)};
  cairo_t *cr = t.cr;
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x30 / 255.0, 0x40 / 255.0);
    // SOURCE replaces what the previous iteration left. OVER must be back before the backdrop, or
    // its translucent pixels would replace the clear color instead of blending with it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    // The opaque boxes lie on whole pixels, so they need no edge coverage. The default mode
    // returns below for the round rectangles and the panel.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (int i = 0; i < 40; ++i) {
      Box b = OpaqueRect(i);
      cairo_set_source_rgb(cr, Channel(b.color, 16), Channel(b.color, 8), Channel(b.color, 0));
      cairo_rectangle(cr, b.x, b.y, b.w, b.h);
      cairo_fill(cr);
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    for (int i = 0; i < 20; ++i) {
      Box b = RoundRect(i);
      double r = 10;
      cairo_set_source_rgba(cr, Channel(b.color, 16), Channel(b.color, 8), Channel(b.color, 0), Channel(b.color, 24));
      cairo_new_sub_path(cr);
      // Four quarter circles, clockwise from the top right corner as y grows downwards. cairo_arc
      // joins each arc to the one before with a straight line, which makes the sides; closing the
      // path adds the last one.
      cairo_arc(cr, b.x + b.w - r, b.y + r, r, -gfx_bench::kPi / 2, 0);
      cairo_arc(cr, b.x + b.w - r, b.y + b.h - r, r, 0, gfx_bench::kPi / 2);
      cairo_arc(cr, b.x + r, b.y + b.h - r, r, gfx_bench::kPi / 2, gfx_bench::kPi);
      cairo_arc(cr, b.x + r, b.y + r, r, gfx_bench::kPi, 3 * gfx_bench::kPi / 2);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, 18);
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (int line = 0; line < 60; ++line) {
      // Same baselines as TextBaseline: 16 for the first line, 1078 for the last.
      cairo_move_to(cr, 8, 16 + line * 18);
      cairo_show_text(cr, kText);
    }
    if (withShadow) {
      // pixman writes straight into the memory behind the cairo surface. The flush finishes
      // cairo's pending drawing first, and the mark_dirty after the composite tells cairo that the
      // pixels changed outside it.
      cairo_surface_flush(t.surface);
      pixman_image_fill_rectangles(PIXMAN_OP_SRC, shape, &none, 1, &all);
      pixman_image_fill_rectangles(PIXMAN_OP_SRC, shape, &opaque, 1, &rect);
      blur.run(shape);
      // The composite takes whole pixels: x is int(660.5 + 8) - 20 = 648 and y is 348 - 20 = 328,
      // so the mask's margin falls outside the shadow's rectangle.
      int sx = int(kPanelX + kShadowOffset) - kShadowPad, sy = int(kPanelY + kShadowOffset) - kShadowPad;
      pixman_image_composite32(PIXMAN_OP_OVER, solid, blur.result(), t.image, 0, 0, 0, 0, sx, sy, sw, sh);
      cairo_surface_mark_dirty(t.surface);
    }
    cairo_set_source_rgb(cr, 0xE8 / 255.0, 0xEC / 255.0, 0xF0 / 255.0);
    cairo_rectangle(cr, kPanelX, kPanelY, kPanelW, kPanelH);
    cairo_fill(cr);
    // Any drawing cairo has put off must be finished within the timed iteration.
    cairo_surface_flush(t.surface);
  }
  // The context lives until t is destroyed, after this cleanup, so it gives up the face before the
  // FreeType objects go. The FT_Face is released before the library that owns it.
  cairo_set_font_face(cr, nullptr);
  cairo_font_face_destroy(face);
  FT_Done_Face(ftFace);
  FT_Done_FreeType(library);
  pixman_image_unref(solid);
  pixman_image_unref(shape);
  cairo_surface_destroy(image);
}

}  // namespace

BENCHMARK(FrameOurs)->Name("Frame1920x1080/ours")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameCairo)->Name("Frame1920x1080/cairo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
