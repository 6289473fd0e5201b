// The blur mask filter against pixman's separable gaussian convolution:
// a black rectangle blurred by radius R (sigma = 0.57735 R + 0.5) onto a
// target with room for the spread on every side. pixman's side is the same
// work a cairo program does: the rectangle into an A8 mask, the gaussian
// across and down, the mask composited over the target. Its counters give
// how far our pixels are from pixman's (alpha steps, max and mean).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_target.h"
#include "canvas.h"
#include "mask_filter.h"

namespace {

using gfx_bench::Target;

struct BlurCase {
  int radius, w, h, pad;
  explicit BlurCase(const benchmark::State &state)
      : radius(int(state.range(0))), w(int(state.range(1))), h(int(state.range(2))), pad(2 * radius) {}
  int targetWidth() const { return w + 2 * pad; }
  int targetHeight() const { return h + 2 * pad; }
};

void DrawOurs(const BlurCase &c, gfx::Canvas *canvas, const gfx::Paint &paint) {
  canvas->drawRect(gfx::Rect::MakeXYWH(float(c.pad), float(c.pad), float(c.w), float(c.h)), paint);
}

gfx::Paint BlurPaint(int radius) {
  gfx::Paint paint;
  paint.setColor(0xFF000000);
  gfx::BlurMaskFilter *blur = gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::kNormal, float(radius));
  paint.setMaskFilter(blur);
  blur->unref();
  return paint;
}

void BlurOurs(benchmark::State &state) {
  BlurCase c(state);
  Target t(c.targetWidth(), c.targetHeight());
  gfx::Canvas canvas(&t.bitmap);
  gfx::Paint paint = BlurPaint(c.radius);
  for (auto _ : state) {
    DrawOurs(c, &canvas, paint);
    benchmark::ClobberMemory();
  }
  state.counters["ns/px"] = benchmark::Counter(double(c.targetWidth()) * c.targetHeight(),
                                               benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

void BlurPixman(benchmark::State &state) {
  BlurCase c(state);
  int tw = c.targetWidth(), th = c.targetHeight();
  Target t(tw, th);
  pixman_image_t *shape = pixman_image_create_bits(PIXMAN_a8, tw, th, nullptr, 0);
  pixman_color_t black{0, 0, 0, 0xFFFF}, none{0, 0, 0, 0};
  pixman_image_t *solid = pixman_image_create_solid_fill(&black);
  gfx::Paint paint = BlurPaint(c.radius);
  gfx_bench::PixmanBlur blur(tw, th, gfx::BlurMaskFilter::RadiusToSigma(float(c.radius)));
  pixman_rectangle16_t all{0, 0, uint16_t(tw), uint16_t(th)};
  pixman_rectangle16_t rect{int16_t(c.pad), int16_t(c.pad), uint16_t(c.w), uint16_t(c.h)};
  for (auto _ : state) {
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, shape, &none, 1, &all);
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, shape, &black, 1, &rect);
    blur.run(shape);
    pixman_image_composite32(PIXMAN_OP_OVER, solid, blur.result(), t.image, 0, 0, 0, 0, 0, 0, tw, th);
    benchmark::ClobberMemory();
  }
  // Our pixels beside pixman's, each drawn once onto a clear target.
  Target ours(tw, th), theirs(tw, th);
  gfx::Canvas canvas(&ours.bitmap);
  DrawOurs(c, &canvas, paint);
  pixman_image_composite32(PIXMAN_OP_OVER, solid, blur.result(), theirs.image, 0, 0, 0, 0, 0, 0, tw, th);
  int maxDiff = 0;
  double sum = 0;
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      int d = std::abs(int(*ours.bitmap.getAddr32(x, y) >> 24) - int(*theirs.bitmap.getAddr32(x, y) >> 24));
      maxDiff = d > maxDiff ? d : maxDiff;
      sum += d;
    }
  }
  state.counters["max_diff"] = maxDiff;
  state.counters["mean_diff"] = sum / (double(tw) * th);
  state.counters["ns/px"] = benchmark::Counter(double(tw) * th, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
  pixman_image_unref(solid);
  pixman_image_unref(shape);
}

void BlurArgs(benchmark::internal::Benchmark *b) {
  for (int radius : {10, 30}) {
    b->Args({radius, 400, 300});
    b->Args({radius, 1920, 1080});
  }
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BlurOurs)->Name("Blur/ours")->Apply(BlurArgs);
BENCHMARK(BlurPixman)->Name("Blur/pixman")->Apply(BlurArgs);
