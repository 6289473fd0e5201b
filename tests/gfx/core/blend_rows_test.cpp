// The row kernels and the bilinear row cache against the per-pixel code
// they stand in for, on random inputs: results must be equal to the bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bitmap.h"
#include "blend.h"
#include "blend_kernels.h"
#include "cpu_features.h"
#include "gfx/gfx_test_pool.h"
#include "sampler.h"

namespace {

using gfx::PMColor;

// Random pixels with the values the fast paths look for mixed in: runs of
// opaque and of zero pixels, and (when premultiplied is false) channels
// above alpha, which the saturating add must clamp.
std::vector<uint32_t> RandomPixels(std::mt19937 &rng, size_t n, bool premultiplied, size_t longestRun = 9) {
  std::vector<uint32_t> out(n);
  for (size_t i = 0; i < n;) {
    uint32_t kind = rng() % 4;
    size_t run = 1 + rng() % longestRun;
    for (; run > 0 && i < n; --run, ++i) {
      uint32_t a = kind == 0 ? 255 : kind == 1 ? 0 : rng() % 256;
      uint32_t c[3];
      for (uint32_t &v : c) v = premultiplied ? (a == 0 ? 0 : rng() % (a + 1)) : rng() % 256;
      if (kind == 1 && premultiplied) c[0] = c[1] = c[2] = 0;
      out[i] = (a << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
    }
  }
  return out;
}

// Coverage with runs of 0 and 255 among random values.
std::vector<uint8_t> RandomCoverage(std::mt19937 &rng, size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n;) {
    uint32_t kind = rng() % 3;
    size_t run = 1 + rng() % 9;
    for (; run > 0 && i < n; --run, ++i) out[i] = uint8_t(kind == 0 ? 0 : kind == 1 ? 255 : rng() % 256);
  }
  return out;
}

TEST(BlendRowsTest, KernelsMatchPerPixelBlend) {
  struct Kernel {
    const char *name;
    void (*run)(uint32_t *dst, const uint32_t *src, const uint8_t *coverage, uint32_t value, int32_t n);
    uint32_t (*pixel)(uint32_t d, uint32_t s, uint8_t coverage, uint32_t value);
    bool valueIsColor;  // value is a colour (else an alpha)
    bool needsAvx2 = false;
  } kernels[] = {
      {"FillRow", [](uint32_t *d, const uint32_t *, const uint8_t *, uint32_t c, int32_t n) { gfx::FillRow(d, c, n); },
       [](uint32_t, uint32_t, uint8_t, uint32_t c) { return c; }, true},
      {"SrcOverRow", [](uint32_t *d, const uint32_t *s, const uint8_t *, uint32_t, int32_t n) { gfx::BlendSrcOverRow(d, s, n); },
       [](uint32_t d, uint32_t s, uint8_t, uint32_t) { return gfx::SrcOverPixel(s, d); }, false},
      {"SrcOverRowAlpha",
       [](uint32_t *d, const uint32_t *s, const uint8_t *, uint32_t a, int32_t n) { gfx::BlendSrcOverRowAlpha(d, s, a, n); },
       [](uint32_t d, uint32_t s, uint8_t, uint32_t a) { return gfx::SrcOverPixel(gfx::MulPixel(s, a), d); }, false},
      {"SolidRow", [](uint32_t *d, const uint32_t *, const uint8_t *, uint32_t c, int32_t n) { gfx::BlendSolidRow(d, c, n); },
       [](uint32_t d, uint32_t, uint8_t, uint32_t c) { return gfx::SrcOverPixel(c, d); }, true},
      {"SolidMaskRow",
       [](uint32_t *d, const uint32_t *, const uint8_t *m, uint32_t c, int32_t n) { gfx::BlendSolidMaskRow(d, c, m, n); },
       [](uint32_t d, uint32_t, uint8_t m, uint32_t c) {
         return m == 0 ? d : gfx::SrcOverPixel(m == 255 ? c : gfx::MulPixel(c, m), d);
       },
       true},
      // Each instruction set's kernel, whichever the entry points above chose.
      {"FillRowSse2", [](uint32_t *d, const uint32_t *, const uint8_t *, uint32_t c, int32_t n) { gfx::FillRowSse2(d, c, n); },
       [](uint32_t, uint32_t, uint8_t, uint32_t c) { return c; }, true},
      {"FillRowAvx2", [](uint32_t *d, const uint32_t *, const uint8_t *, uint32_t c, int32_t n) { gfx::FillRowAvx2(d, c, n); },
       [](uint32_t, uint32_t, uint8_t, uint32_t c) { return c; }, true, true},
      {"SrcOverRowSse2",
       [](uint32_t *d, const uint32_t *s, const uint8_t *, uint32_t, int32_t n) { gfx::BlendSrcOverRowSse2(d, s, n); },
       [](uint32_t d, uint32_t s, uint8_t, uint32_t) { return gfx::SrcOverPixel(s, d); }, false},
      {"SrcOverRowAvx2",
       [](uint32_t *d, const uint32_t *s, const uint8_t *, uint32_t, int32_t n) { gfx::BlendSrcOverRowAvx2(d, s, n); },
       [](uint32_t d, uint32_t s, uint8_t, uint32_t) { return gfx::SrcOverPixel(s, d); }, false, true},
      {"SolidMaskRowSse2",
       [](uint32_t *d, const uint32_t *, const uint8_t *m, uint32_t c, int32_t n) { gfx::BlendSolidMaskRowSse2(d, c, m, n); },
       [](uint32_t d, uint32_t, uint8_t m, uint32_t c) {
         return m == 0 ? d : gfx::SrcOverPixel(m == 255 ? c : gfx::MulPixel(c, m), d);
       },
       true},
      {"SolidMaskRowAvx2",
       [](uint32_t *d, const uint32_t *, const uint8_t *m, uint32_t c, int32_t n) { gfx::BlendSolidMaskRowAvx2(d, c, m, n); },
       [](uint32_t d, uint32_t, uint8_t m, uint32_t c) {
         return m == 0 ? d : gfx::SrcOverPixel(m == 255 ? c : gfx::MulPixel(c, m), d);
       },
       true, true},
  };
  std::mt19937 rng(6);
  for (const Kernel &k : kernels) {
    if (k.needsAvx2 && !gfx::CpuHasAvx2()) {
      std::printf("%s: no AVX2 on this processor, not run\n", k.name);
      continue;
    }
    for (int trial = 0; trial < 400; ++trial) {
      SCOPED_TRACE(testing::Message() << k.name << " trial " << trial);
      bool premultiplied = trial % 3 != 0;
      // Lengths around the groups of four, eight and thirty-two pixels,
      // starting at an odd offset too so that loads are not aligned.
      int32_t n = int32_t(rng() % 75);
      size_t offset = rng() % 3;
      // Runs long enough to fill whole groups of 32 now and then.
      std::vector<uint32_t> src = RandomPixels(rng, n + offset, premultiplied, trial % 2 ? 9 : 48);
      std::vector<uint32_t> dst = RandomPixels(rng, n + offset, premultiplied);
      std::vector<uint8_t> coverage = RandomCoverage(rng, n + offset);
      uint32_t value;
      if (k.valueIsColor) {
        value = RandomPixels(rng, 1, premultiplied)[0];
        if (trial % 5 == 0) value |= 0xFF000000u;
      } else {
        uint32_t alphas[] = {0, 1, 128, 254, 255, uint32_t(rng() % 256)};
        value = alphas[trial % 6];
      }
      std::vector<uint32_t> expected = dst;
      for (int32_t i = 0; i < n; ++i) {
        expected[offset + i] = k.pixel(dst[offset + i], src[offset + i], coverage[offset + i], value);
      }
      k.run(dst.data() + offset, src.data() + offset, coverage.data() + offset, value, n);
      ASSERT_EQ(dst, expected);
    }
  }
}

// A glyph-sized or shadow-sized block of coverage in one call, on both sides
// of the width where it changes kernels, inside a wider bitmap.
TEST(BlendRowsTest, MaskRectMatchesPerPixelBlend) {
  std::mt19937 rng(8);
  for (int32_t width : {1, 3, 9, 31, 32, 45}) {
    for (uint32_t color : {0xFF000000u, 0x80402010u}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " colour " << std::hex << color);
      const int32_t rows = 7, stride = 64;
      std::vector<uint32_t> dst = RandomPixels(rng, size_t(stride) * rows, true);
      std::vector<uint8_t> coverage = RandomCoverage(rng, size_t(width + 5) * rows);
      std::vector<uint32_t> expected = dst;
      for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          uint8_t m = coverage[size_t(y) * size_t(width + 5) + size_t(x)];
          uint32_t &d = expected[size_t(y) * stride + 2 + size_t(x)];
          if (m != 0) d = gfx::SrcOverPixel(gfx::MulPixel(color, m), d);
        }
      }
      gfx::BlendSolidMaskRect(dst.data() + 2, stride * 4, color, coverage.data(), size_t(width + 5), width, rows);
      ASSERT_EQ(dst, expected);
    }
  }
}

// Rows sampled with the per-row cache, and with the same sampler denied
// its buffers (the per-pixel path), over several scale-translate mappings
// and an order of rows and runs that reuses, evicts and rebuilds entries.
TEST(BlendRowsTest, BilinearRowCacheMatchesPerPixelSampling) {
  std::mt19937 rng(7);
  gfx::Bitmap bitmap;
  ASSERT_EQ(bitmap.allocPixels(37, 23), EFI_SUCCESS);
  std::vector<uint32_t> pixels = RandomPixels(rng, 37 * 23, true);
  for (int32_t y = 0; y < 23; ++y) {
    for (int32_t x = 0; x < 37; ++x) *bitmap.getAddr32(x, y) = pixels[size_t(y) * 37 + size_t(x)];
  }
  struct Case {
    float sx, sy, tx, ty;
    gfx::IRect src;
  } cases[] = {
      {0.5f, 0.5f, 0, 0, {0, 0, 37, 23}},         // 2x up
      {2.7f, 1.9f, -3.25f, 1.5f, {0, 0, 37, 23}},  // down, neighbours clamped at the edges
      {0.61f, 0.37f, 4.4f, 2.2f, {5, 3, 30, 20}},  // inside a source rectangle
      {-0.8f, 0.45f, 36.0f, -1.0f, {0, 0, 37, 23}},  // mirrored across
      {1.0f, 1.0f, 0.5f, 0.5f, {2, 2, 9, 9}},      // half-pixel shift
  };
  struct Run {
    int32_t x, y, count;
  } runs[] = {{-4, -3, 60}, {-4, -2, 60}, {-4, -1, 60}, {-4, 0, 60}, {-4, 1, 60}, {-4, 2, 60},
              {-4, 2, 60},  {-4, 9, 60},  {-4, 8, 60},  {3, 8, 7},   {3, 9, 7},   {-4, 9, 60},
              {0, 30, 1},   {0, 31, 5},   {10, 12, 60}, {10, 11, 60}, {10, 40, 60}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.sx << "," << c.sy);
    gfx::Matrix map = gfx::Matrix::MakeTranslate(c.tx, c.ty);
    map.preScale(c.sx, c.sy);
    gfx_test::LeakCheck leaks;
    gfx::BitmapSampler cached(bitmap, c.src, map, true);
    gfx::BitmapSampler perPixel(bitmap, c.src, map, true);
    for (const Run &r : runs) {
      SCOPED_TRACE(testing::Message() << "run x " << r.x << " y " << r.y << " count " << r.count);
      std::vector<PMColor> got(size_t(r.count)), want(size_t(r.count));
      cached.sourceRow(r.x, r.y, r.count, got.data());
      gfx_test::TestPool::FailAfter(0);
      perPixel.sourceRow(r.x, r.y, r.count, want.data());
      gfx_test::TestPool::AllowAll();
      ASSERT_EQ(got, want);
    }
  }
}

}  // namespace
