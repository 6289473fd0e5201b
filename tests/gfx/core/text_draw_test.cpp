// Text through the glyph cache: masks at the pen under translation,
// outlines under rotation, and the side-bearing kerning rule in the advance.
#include <gtest/gtest.h>

#include "canvas.h"
#include "gfx/gfx_test_pool.h"
#include "glyph_cache.h"
#include "typeface.h"

namespace {

using gfx::Canvas;
using gfx::Paint;

constexpr const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Gives each test a fresh white bitmap with a canvas on it and an anti-aliased paint in the
// default black.
struct TextFixture : ::testing::Test {
  void SetUp() override {
    typeface = gfx::Typeface::CreateFromFile(kFont);
    // A fatal failure here skips the test body, but TearDown still runs, hence its null check.
    ASSERT_NE(typeface, nullptr) << kFont;
    ASSERT_EQ(bitmap.allocPixels(200, 60), EFI_SUCCESS);
    bitmap.eraseColor(0xFFFFFFFF);
    canvas.setBitmap(&bitmap);
    paint.setTypeface(typeface);
    paint.setTextSize(18);
    paint.setAntiAlias(true);
  }
  void TearDown() override {
    gfx::GlyphCache::PurgeAll();
    if (typeface) typeface->unref();
  }
  // Box of the pixels that are not white.
  gfx::IRect Ink() {
    // Starts empty and relies on join replacing an empty box; otherwise the corner (0, 0) would
    // count as ink.
    gfx::IRect box{0, 0, 0, 0};
    for (int y = 0; y < bitmap.height(); ++y)
      for (int x = 0; x < bitmap.width(); ++x)
        if (*bitmap.getAddr32(x, y) != 0xFFFFFFFF) box.join(gfx::IRect{x, y, x + 1, y + 1});
    return box;
  }
  gfx::Typeface *typeface = nullptr;
  gfx::Bitmap bitmap;
  Canvas canvas;
  Paint paint;
};

TEST_F(TextFixture, AdvanceFollowsTheKerningRule) {
  const char16_t *text = u"AVAWAY To.";
  gfx::GlyphCache *cache = gfx::GlyphCache::Acquire(typeface, 18);
  ASSERT_NE(cache, nullptr);
  // The pen is in 16.16 fixed point, 65536 to a pixel.
  int64_t pen = 0;
  int32_t prevRsb = 0;
  for (const char16_t *p = text; *p; ++p) {
    const gfx::Glyph *g = cache->getGlyphMetrics(*p);
    ASSERT_NE(g, nullptr);
    // The deltas are in 64ths of a pixel; adding 32 and masking rounds their difference to whole
    // pixels. A difference of 40 gives 72 * 1024 = 73728, masked to 65536, one pixel wider; -40
    // gives -8192, masked to -65536, one pixel tighter; 0 gives no change. Masking the unsigned
    // value rounds negatives down.
    pen += int32_t(uint32_t((g->lsbDelta - prevRsb + 32) * 1024) & 0xFFFF0000u) + g->advanceX;
    prevRsb = g->rsbDelta;
  }
  gfx::GlyphCache::Release(cache);
  EXPECT_FLOAT_EQ(Canvas::measureText(text, 10, paint), float(double(pen) / 65536.0));
}

TEST_F(TextFixture, GlyphsLandOnTheBaselineAndAlign) {
  canvas.drawText(u"Hxg", 3, 10, 30, paint);
  gfx::IRect ink = Ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_LT(ink.top, 30 - 10) << "cap height above the baseline";
  EXPECT_GT(ink.bottom, 31) << "the descender of g below it";
  EXPECT_LE(ink.right, 10 + int(Canvas::measureText(u"Hxg", 3, paint)) + 1);

  // Wiped so that Ink sees only the second draw.
  bitmap.eraseColor(0xFFFFFFFF);
  // The x passed to drawText is now where the run ends, so its ink must stop close to 190.
  paint.setTextAlign(Paint::kRightAlign);
  canvas.drawText(u"Hxg", 3, 190, 30, paint);
  EXPECT_LE(Ink().right, 191);
  EXPECT_GT(Ink().right, 180);
}

TEST_F(TextFixture, RotatedTextFillsOutlinesAndSurrogatesJoin) {
  // The pivot is also the pen position, so the pen stays put and the run heads down the bitmap.
  canvas.rotate(90, 100, 30);
  canvas.drawText(u"HH", 2, 100, 30, paint);
  gfx::IRect ink = Ink();
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GT(ink.height(), ink.width()) << "a quarter turn stands the run upright";
  // A pair of surrogates is one code point (U+1F600, missing in the font),
  // measured once as one glyph.
  const char16_t pair[] = {0xD83D, 0xDE00};
  gfx::GlyphCache *cache = gfx::GlyphCache::Acquire(typeface, 18);
  ASSERT_NE(cache, nullptr);
  // The pair decodes as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  const gfx::Glyph *g = cache->getGlyphMetrics(0x1F600);
  ASSERT_NE(g, nullptr);
  // With no glyph before it, the previous right delta is zero.
  int32_t advance = g->advanceX + int32_t(uint32_t((g->lsbDelta + 32) * 1024) & 0xFFFF0000u);
  gfx::GlyphCache::Release(cache);
  // The length 2 counts UTF-16 units, not characters.
  EXPECT_FLOAT_EQ(Canvas::measureText(pair, 2, paint), float(advance / 65536.0));
}

}  // namespace
