// Our 2D layer against cairo on the same work, case by case: each pair is
// <Name>/ours and <Name>/cairo (blit also /memcpy of the same bytes);
// bench/README.md lists the ratios.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cstring>

#include "bench_target.h"
#include "canvas.h"
#include "glyph_cache.h"
#include "typeface.h"

namespace {

using gfx_bench::kFont;
using gfx_bench::kPi;
using gfx_bench::Target;

void FillOurs(benchmark::State &state) {
  Target t(int(state.range(0)), int(state.range(1)));
  gfx::Canvas canvas(&t.bitmap);
  gfx::Paint paint;
  // The same color as cairo's 0.2, 0.4, 0.6: 0x33 is 51, and 51 / 255 = 0.2.
  paint.setColor(0xFF336699);
  for (auto _ : state) {
    canvas.drawRect(gfx::Rect::MakeWH(float(state.range(0)), float(state.range(1))), paint);
    benchmark::ClobberMemory();
  }
}
void FillCairo(benchmark::State &state) {
  Target t(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    cairo_set_source_rgb(t.cr, 0.2, 0.4, 0.6);
    cairo_rectangle(t.cr, 0, 0, double(state.range(0)), double(state.range(1)));
    cairo_fill(t.cr);
    // Makes cairo complete the fill inside the iteration, so that deferred work is not left out of
    // the time.
    cairo_surface_flush(t.surface);
  }
}

// Blit of a full-screen bitmap whose alpha changes from pixel to pixel
// (src-over), and a memcpy of the same bytes between the same buffers.
void BlitOurs(benchmark::State &state) {
  int w = int(state.range(0)), h = int(state.range(1));
  Target t(w, h);
  gfx::Bitmap src;
  // Frees the pixels before src goes out of scope, being declared after it.
  gfx_bench::HugePixels srcPixels(&src, w, h);
  gfx_bench::FillTranslucent(&src);
  gfx::Canvas canvas(&t.bitmap);
  for (auto _ : state) {
    // The target is not cleared between iterations, so each blit blends over the last result. The
    // source's alpha is never 0 or 255, so no pixel can be skipped or simply copied.
    canvas.drawBitmap(src, 0, 0);
    benchmark::ClobberMemory();
  }
}
void BlitCairo(benchmark::State &state) {
  int w = int(state.range(0)), h = int(state.range(1));
  Target t(w, h);
  gfx::Bitmap src;
  gfx_bench::HugePixels srcPixels(&src, w, h);
  gfx_bench::FillTranslucent(&src);
  cairo_surface_t *img = cairo_image_surface_create_for_data(static_cast<unsigned char *>(src.pixels()),
                                                             CAIRO_FORMAT_ARGB32, w, h, int(src.rowBytes()));
  for (auto _ : state) {
    cairo_set_source_surface(t.cr, img, 0, 0);
    cairo_paint(t.cr);
    cairo_surface_flush(t.surface);
  }
  // Must come before srcPixels frees the memory this surface borrows.
  cairo_surface_destroy(img);
}
void BlitMemcpy(benchmark::State &state) {
  int w = int(state.range(0)), h = int(state.range(1));
  Target t(w, h);
  gfx::Bitmap src;
  gfx_bench::HugePixels srcPixels(&src, w, h);
  gfx_bench::FillTranslucent(&src);
  for (auto _ : state) {
    // Rows are w x 4 bytes without padding in both bitmaps, so one copy moves the whole picture.
    // It shows the cost of moving the bytes with no blending.
    memcpy(t.bitmap.pixels(), src.pixels(), src.byteSize());
    benchmark::ClobberMemory();
  }
}

// 1,000 anti-aliased rounded rectangles of 60 x 30 at fractional places.
void RoundRectsOurs(benchmark::State &state) {
  Target t(1024, 768);
  gfx::Canvas canvas(&t.bitmap);
  gfx::Paint paint;
  paint.setAntiAlias(true);
  paint.setColor(0xFF204080);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      // i = 26 gives x = 962 % 960 + 0.3 = 2.3 and y = 1378 % 730 + 0.6 = 648.6. The farthest
      // right and bottom edges possible are 1019.3 and 759.6, so no rectangle is clipped by the
      // 1024 x 768 target.
      float x = float((i * 37) % 960) + 0.3f, y = float((i * 53) % 730) + 0.6f;
      canvas.drawRoundRect(gfx::Rect::MakeXYWH(x, y, 60, 30), 8, 8, paint);
    }
  }
}
void RoundRectsCairo(benchmark::State &state) {
  Target t(1024, 768);
  // Set once, as cairo keeps the source from fill to fill. The values round to 0x20, 0x40 and
  // 0x80, the color used in RoundRectsOurs.
  cairo_set_source_rgb(t.cr, 0.125, 0.25, 0.5);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      double x = (i * 37) % 960 + 0.3, y = (i * 53) % 730 + 0.6, w = 60, h = 30, r = 8;
      // Starts with no current point, so the first arc gets no line leading into it. The four arcs
      // then run clockwise, and the fill empties the path for the next rectangle.
      cairo_new_sub_path(t.cr);
      cairo_arc(t.cr, x + w - r, y + r, r, -kPi / 2, 0);
      cairo_arc(t.cr, x + w - r, y + h - r, r, 0, kPi / 2);
      cairo_arc(t.cr, x + r, y + h - r, r, kPi / 2, kPi);
      cairo_arc(t.cr, x + r, y + r, r, kPi, 3 * kPi / 2);
      cairo_close_path(t.cr);
      cairo_fill(t.cr);
    }
    cairo_surface_flush(t.surface);
  }
}

// 80 characters.
const char16_t kLine[] =
    u"The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ abcdefghij +-*";
// The array has 81 elements with its terminator, which is not drawn.
constexpr int kLineLength = sizeof(kLine) / sizeof(kLine[0]) - 1;
// The benchmark names promise 80 characters a line, so a changed string of another length must not
// compile.
static_assert(kLineLength == 80);

// A 1920 x 1080 screen of text: 60 lines of 80 characters at 18 px in black,
// one drawText (one cairo_show_text) a line, glyph caches warm. /cairo uses
// the same font file through cairo's FreeType face; /cairo_toy names the
// family through cairo's toy font API (fontconfig picks the file and the
// rendering options). The pen starts on whole pixels.
void TextOurs(benchmark::State &state) {
  Target t(1920, 1080);
  gfx::Typeface *face = gfx::Typeface::CreateFromFile(kFont);
  // The font is opened from a file at run time, so a machine without it reports a skipped case
  // instead of drawing with a null face.
  if (face == nullptr) {
    state.SkipWithError("font missing");
    return;
  }
  gfx::Canvas canvas(&t.bitmap);
  gfx::Paint paint;
  paint.setTypeface(face);
  paint.setTextSize(18);
  paint.setAntiAlias(true);
  for (auto _ : state) {
    // Baselines are 18 pixels apart, from 16 to 1078, so all 60 fall inside the 1080 rows.
    for (int line = 0; line < 60; ++line) canvas.drawText(kLine, kLineLength, 4, float(16 + line * 18), paint);
    benchmark::ClobberMemory();
  }
  face->unref();
}
void TextCairo(benchmark::State &state) {
  Target t(1920, 1080);
  FT_Library library;
  FT_Face ftFace;
  // The face is opened only if the library started, because || stops at the first failure.
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFont, 0, &ftFace) != 0) {
    state.SkipWithError("font missing");
    return;
  }
  cairo_font_face_t *face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
  cairo_set_font_face(t.cr, face);
  cairo_set_font_size(t.cr, 18);
  cairo_set_source_rgb(t.cr, 0, 0, 0);
  char utf8[kLineLength + 1];
  // kLine is plain ASCII, so each UTF-16 unit narrows to exactly one UTF-8 byte. The zero after
  // the loop is needed because cairo_show_text reads up to a terminator.
  for (int i = 0; i < kLineLength; ++i) utf8[i] = char(kLine[i]);
  utf8[kLineLength] = 0;
  for (auto _ : state) {
    for (int line = 0; line < 60; ++line) {
      cairo_move_to(t.cr, 4, 16 + line * 18);
      cairo_show_text(t.cr, utf8);
    }
    cairo_surface_flush(t.surface);
  }
  // t still holds the context after this function's cleanup, so the face is detached from it
  // before being destroyed.
  cairo_set_font_face(t.cr, nullptr);
  cairo_font_face_destroy(face);
  FT_Done_Face(ftFace);
  FT_Done_FreeType(library);
}
void TextCairoToy(benchmark::State &state) {
  Target t(1920, 1080);
  // Asks by family name instead of opening a file, so there is no FreeType object to release and
  // no missing-font exit: fontconfig substitutes another font if the family is absent.
  cairo_select_font_face(t.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(t.cr, 18);
  cairo_set_source_rgb(t.cr, 0, 0, 0);
  char utf8[kLineLength + 1];
  for (int i = 0; i < kLineLength; ++i) utf8[i] = char(kLine[i]);
  utf8[kLineLength] = 0;
  for (auto _ : state) {
    for (int line = 0; line < 60; ++line) {
      cairo_move_to(t.cr, 4, 16 + line * 18);
      cairo_show_text(t.cr, utf8);
    }
    cairo_surface_flush(t.surface);
  }
}

// A 600 x 300 image drawn bilinear at twice its size.
void ScaleOurs(benchmark::State &state) {
  Target t(1200, 600);
  gfx::Bitmap src;
  src.allocPixels(600, 300);
  // Neighboring pixels differ, so the filter has real values to mix: the pixel at (300, 5) gets
  // red 44, green 5 and blue 41.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 600; ++x) *src.getAddr32(x, y) = gfx::ColorSetARGB(255, x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
  // True of these pixels, as all were written with alpha 255. It matches the RGB24 format on the
  // cairo side, which ignores alpha.
  src.setOpaque(true);
  gfx::Canvas canvas(&t.bitmap);
  gfx::Paint paint;
  paint.setFilterBitmap(true);
  for (auto _ : state) canvas.drawBitmapRect(src, nullptr, gfx::Rect::MakeWH(1200, 600), &paint);
}
void ScaleCairo(benchmark::State &state) {
  Target t(1200, 600);
  gfx::Bitmap src;
  src.allocPixels(600, 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 600; ++x) *src.getAddr32(x, y) = gfx::ColorSetARGB(255, x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
  cairo_surface_t *img = cairo_image_surface_create_for_data(static_cast<unsigned char *>(src.pixels()),
                                                             CAIRO_FORMAT_RGB24, 600, 300, int(src.rowBytes()));
  for (auto _ : state) {
    // Without the save and restore the scale would build up, and the second iteration would draw
    // at 4 times the size.
    cairo_save(t.cr);
    cairo_scale(t.cr, 2, 2);
    cairo_set_source_surface(t.cr, img, 0, 0);
    // Filter and extend belong to the source pattern, which cairo_set_source_surface has just
    // replaced, so they are set again after it. PAD repeats the border pixels; otherwise samples
    // at the edge would mix with transparent ones.
    cairo_pattern_set_filter(cairo_get_source(t.cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(t.cr), CAIRO_EXTEND_PAD);
    cairo_paint(t.cr);
    cairo_restore(t.cr);
    cairo_surface_flush(t.surface);
  }
  cairo_surface_destroy(img);
}

}  // namespace

BENCHMARK(FillOurs)->Name("Fill/ours")->Args({1024, 768})->Args({1920, 1080});
BENCHMARK(FillCairo)->Name("Fill/cairo")->Args({1024, 768})->Args({1920, 1080});
// The 256 x 128 blit moves 131,072 bytes against 8,294,400 for the full screen, so it shows the
// rate on a picture that caches hold more easily.
BENCHMARK(BlitOurs)->Name("Blit/ours")->Args({256, 128})->Args({1024, 768})->Args({1920, 1080});
BENCHMARK(BlitCairo)->Name("Blit/cairo")->Args({1024, 768})->Args({1920, 1080});
BENCHMARK(BlitMemcpy)->Name("Blit/memcpy")->Args({256, 128})->Args({1024, 768})->Args({1920, 1080});
BENCHMARK(RoundRectsOurs)->Name("RoundRects1000/ours");
BENCHMARK(RoundRectsCairo)->Name("RoundRects1000/cairo");
BENCHMARK(TextOurs)->Name("Text60x80_18px/ours");
BENCHMARK(TextCairo)->Name("Text60x80_18px/cairo");
BENCHMARK(TextCairoToy)->Name("Text60x80_18px/cairo_toy");
BENCHMARK(ScaleOurs)->Name("Bilinear2x_600x300/ours");
BENCHMARK(ScaleCairo)->Name("Bilinear2x_600x300/cairo");
// Supplies main, which runs the cases registered above during static initialization.
BENCHMARK_MAIN();
