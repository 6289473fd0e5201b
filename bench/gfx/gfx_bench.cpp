// Our 2D layer against cairo on the same work, case by case: each pair is
// <Name>/ours and <Name>/cairo; bench/README.md lists the ratios.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cmath>

constexpr double kPi = 3.14159265358979323846;
#include <cstdlib>

#include "canvas.h"
#include "driver_runtime.h"
#include "glyph_cache.h"
#include "mask_filter.h"
#include "typeface.h"

namespace {

constexpr const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

EFI_STATUS EFIAPI BenchAllocate(EFI_MEMORY_TYPE, UINTN size, VOID **buffer) {
  *buffer = malloc(size ? size : 1);
  return *buffer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
EFI_STATUS EFIAPI BenchFree(VOID *buffer) {
  free(buffer);
  return EFI_SUCCESS;
}

// Pool on malloc for the whole program.
struct PoolInit {
  EFI_BOOT_SERVICES bs{};
  EFI_SYSTEM_TABLE st{};
  PoolInit() {
    bs.AllocatePool = BenchAllocate;
    bs.FreePool = BenchFree;
    st.BootServices = &bs;
    DriverRuntimeInit(reinterpret_cast<EFI_HANDLE>(1), &st);
  }
} gPool;

struct Target {
  gfx::Bitmap bitmap;
  cairo_surface_t *surface;
  cairo_t *cr;
  Target(int w, int h) {
    bitmap.allocPixels(w, h);
    surface = cairo_image_surface_create_for_data(static_cast<unsigned char *>(bitmap.pixels()),
                                                  CAIRO_FORMAT_ARGB32, w, h, int(bitmap.rowBytes()));
    cr = cairo_create(surface);
  }
  ~Target() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

void FillOurs(benchmark::State &state) {
  Target t(int(state.range(0)), int(state.range(1)));
  gfx::Canvas canvas(&t.bitmap);
  gfx::Paint paint;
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
    cairo_surface_flush(t.surface);
  }
}

// Blit of a full-screen bitmap whose pixels are not all opaque (src-over).
void BlitOurs(benchmark::State &state) {
  int w = int(state.range(0)), h = int(state.range(1));
  Target t(w, h);
  gfx::Bitmap src;
  src.allocPixels(w, h);
  src.eraseColor(0xC0FF8040);
  gfx::Canvas canvas(&t.bitmap);
  for (auto _ : state) {
    canvas.drawBitmap(src, 0, 0);
    benchmark::ClobberMemory();
  }
}
void BlitCairo(benchmark::State &state) {
  int w = int(state.range(0)), h = int(state.range(1));
  Target t(w, h);
  gfx::Bitmap src;
  src.allocPixels(w, h);
  src.eraseColor(0xC0FF8040);
  cairo_surface_t *img = cairo_image_surface_create_for_data(static_cast<unsigned char *>(src.pixels()),
                                                             CAIRO_FORMAT_ARGB32, w, h, int(src.rowBytes()));
  for (auto _ : state) {
    cairo_set_source_surface(t.cr, img, 0, 0);
    cairo_paint(t.cr);
    cairo_surface_flush(t.surface);
  }
  cairo_surface_destroy(img);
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
      float x = float((i * 37) % 960) + 0.3f, y = float((i * 53) % 730) + 0.6f;
      canvas.drawRoundRect(gfx::Rect::MakeXYWH(x, y, 60, 30), 8, 8, paint);
    }
  }
}
void RoundRectsCairo(benchmark::State &state) {
  Target t(1024, 768);
  cairo_set_source_rgb(t.cr, 0.125, 0.25, 0.5);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      double x = (i * 37) % 960 + 0.3, y = (i * 53) % 730 + 0.6, w = 60, h = 30, r = 8;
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

const char16_t kLine[] = u"The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ abcdefghij";
constexpr int kLineLength = sizeof(kLine) / sizeof(kLine[0]) - 1;

// A 1024 x 768 screen of 18 px text: 34 lines of 76 characters.
void TextOurs(benchmark::State &state) {
  Target t(1024, 768);
  gfx::Typeface *face = gfx::Typeface::CreateFromFile(kFont);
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
    for (int line = 0; line < 34; ++line) canvas.drawText(kLine, kLineLength, 4, float(20 + line * 22), paint);
  }
  face->unref();
}
void TextCairo(benchmark::State &state) {
  Target t(1024, 768);
  cairo_select_font_face(t.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(t.cr, 18);
  cairo_set_source_rgb(t.cr, 0, 0, 0);
  char utf8[kLineLength + 1];
  for (int i = 0; i < kLineLength; ++i) utf8[i] = char(kLine[i]);
  utf8[kLineLength] = 0;
  for (auto _ : state) {
    for (int line = 0; line < 34; ++line) {
      cairo_move_to(t.cr, 4, 20 + line * 22);
      cairo_show_text(t.cr, utf8);
    }
    cairo_surface_flush(t.surface);
  }
}

// A 400 x 300 rectangle blurred by radius 10 (sigma 6.27). Cairo has no
// blur: its side is the same three box passes written plainly over the
// alpha of a cairo-filled mask, the work a cairo program would do.
void BlurOurs(benchmark::State &state) {
  Target t(480, 380);
  gfx::Canvas canvas(&t.bitmap);
  gfx::Paint paint;
  gfx::BlurMaskFilter *blur = gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::kNormal, 10);
  paint.setMaskFilter(blur);
  blur->unref();
  for (auto _ : state) canvas.drawRect(gfx::Rect::MakeXYWH(40, 40, 400, 300), paint);
}
void BlurCairo(benchmark::State &state) {
  Target t(480, 380);
  cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, 480, 380);
  cairo_t *mcr = cairo_create(mask);
  const int d = 8, lo = 4, hi = 3;  // the box size the blur uses for sigma 6.27
  (void)d;
  for (auto _ : state) {
    cairo_set_operator(mcr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(mcr);
    cairo_set_operator(mcr, CAIRO_OPERATOR_OVER);
    cairo_rectangle(mcr, 40, 40, 400, 300);
    cairo_fill(mcr);
    cairo_surface_flush(mask);
    unsigned char *data = cairo_image_surface_get_data(mask);
    int stride = cairo_image_surface_get_stride(mask);
    static unsigned char tmp[480];
    for (int pass = 0; pass < 3; ++pass) {
      for (int y = 0; y < 380; ++y) {
        unsigned char *row = data + y * stride;
        unsigned sum = 0;
        for (int x = 0; x < 480; ++x) tmp[x] = row[x];
        for (int x = 0; x < hi; ++x) sum += tmp[x];
        for (int x = 0; x < 480; ++x) {
          if (x + hi < 480) sum += tmp[x + hi];
          row[x] = (unsigned char)(sum / (lo + hi + 1));
          if (x - lo >= 0) sum -= tmp[x - lo];
        }
      }
    }
    static unsigned sums[480];
    static unsigned char col[380 * 480];
    for (int pass = 0; pass < 3; ++pass) {
      for (int i = 0; i < 380 * 480; ++i) col[i] = data[(i / 480) * stride + i % 480];
      for (int x = 0; x < 480; ++x) sums[x] = 0;
      for (int y = 0; y < hi; ++y)
        for (int x = 0; x < 480; ++x) sums[x] += col[y * 480 + x];
      for (int y = 0; y < 380; ++y) {
        for (int x = 0; x < 480; ++x) {
          if (y + hi < 380) sums[x] += col[(y + hi) * 480 + x];
          data[y * stride + x] = (unsigned char)(sums[x] / (lo + hi + 1));
          if (y - lo >= 0) sums[x] -= col[(y - lo) * 480 + x];
        }
      }
    }
    cairo_surface_mark_dirty(mask);
    cairo_set_source_rgb(t.cr, 0, 0, 0);
    cairo_mask_surface(t.cr, mask, 0, 0);
    cairo_surface_flush(t.surface);
  }
  cairo_destroy(mcr);
  cairo_surface_destroy(mask);
}

// A 600 x 300 image drawn bilinear at twice its size.
void ScaleOurs(benchmark::State &state) {
  Target t(1200, 600);
  gfx::Bitmap src;
  src.allocPixels(600, 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 600; ++x) *src.getAddr32(x, y) = gfx::ColorSetARGB(255, x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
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
    cairo_save(t.cr);
    cairo_scale(t.cr, 2, 2);
    cairo_set_source_surface(t.cr, img, 0, 0);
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
BENCHMARK(BlitOurs)->Name("Blit/ours")->Args({1024, 768})->Args({1920, 1080});
BENCHMARK(BlitCairo)->Name("Blit/cairo")->Args({1024, 768})->Args({1920, 1080});
BENCHMARK(RoundRectsOurs)->Name("RoundRects1000/ours");
BENCHMARK(RoundRectsCairo)->Name("RoundRects1000/cairo");
BENCHMARK(TextOurs)->Name("TextScreen18px/ours");
BENCHMARK(TextCairo)->Name("TextScreen18px/cairo");
BENCHMARK(BlurOurs)->Name("Blur10_400x300/ours");
BENCHMARK(BlurCairo)->Name("Blur10_400x300/cairo");
BENCHMARK(ScaleOurs)->Name("Bilinear2x_600x300/ours");
BENCHMARK(ScaleCairo)->Name("Bilinear2x_600x300/cairo");
BENCHMARK_MAIN();
