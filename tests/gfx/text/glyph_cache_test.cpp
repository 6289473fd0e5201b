// Glyph caches: sharing per (typeface, size), advances and masks against
// cairo with the same FreeType load flags, outlines as paths, purging and
// running out of memory.
#include "glyph_cache.h"

#include <cmath>
#include <vector>

#include "font_fixture.h"
#include "path.h"

namespace {

using gfx::Glyph;
using gfx::GlyphCache;
using gfx::Typeface;
using gfx_test::FontLeakCheck;

class GlyphCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    typeface_ = Typeface::CreateFromFile(gfx_test::kFontPath);
    ASSERT_NE(typeface_, nullptr);
  }
  void TearDown() override {
    if (typeface_) typeface_->unref();
    gfx::FontHostShutdown();
  }
  Typeface *typeface_ = nullptr;
};

TEST_F(GlyphCacheTest, OneCachePerTypefaceAndSize) {
  GlyphCache *a = GlyphCache::Acquire(typeface_, 18);
  GlyphCache *b = GlyphCache::Acquire(typeface_, 18);
  GlyphCache *c = GlyphCache::Acquire(typeface_, 24);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(c->getTextSize(), 24);
  EXPECT_EQ(a->getTypeface(), typeface_);
  for (float bad : {0.0f, -1.0f, NAN, INFINITY, 5000.0f}) EXPECT_EQ(GlyphCache::Acquire(typeface_, bad), nullptr) << bad;
  EXPECT_EQ(GlyphCache::Acquire(nullptr, 12), nullptr);
  GlyphCache::Release(a);
  GlyphCache::Release(b);
  GlyphCache::Release(c);
}

// Hinted advances are whole pixels and equal cairo's for the same flags.
TEST_F(GlyphCacheTest, AdvancesMatchCairo) {
  for (float size : {12.0f, 18.0f, 25.0f}) {
    gfx_test::CairoFont reference(size);
    ASSERT_TRUE(reference.ok());
    GlyphCache *cache = GlyphCache::Acquire(typeface_, size);
    ASSERT_NE(cache, nullptr);
    for (uint32_t cp = 0x20; cp < 0x7F; ++cp) {
      const Glyph *glyph = cache->getGlyphMetrics(cp);
      ASSERT_NE(glyph, nullptr);
      EXPECT_EQ(glyph->advanceX % 65536, 0) << cp;
      EXPECT_DOUBLE_EQ(glyph->advanceX / 65536.0, reference.Advance(cp)) << "size " << size << " char " << char(cp);
    }
    GlyphCache::Release(cache);
  }
}

// The deltas are FreeType's hinting shifts: under a pixel either way, and
// present for some glyphs at a common size (else the kerning rule would
// have nothing to work with).
TEST_F(GlyphCacheTest, SideBearingDeltasComeFromHinting) {
  GlyphCache *cache = GlyphCache::Acquire(typeface_, 18);
  ASSERT_NE(cache, nullptr);
  int nonZero = 0;
  for (uint32_t cp = 0x21; cp < 0x7F; ++cp) {
    const Glyph *glyph = cache->getGlyphMetrics(cp);
    ASSERT_NE(glyph, nullptr);
    EXPECT_LT(std::abs(glyph->lsbDelta), 64) << char(cp);
    EXPECT_LT(std::abs(glyph->rsbDelta), 64) << char(cp);
    nonZero += glyph->lsbDelta != 0 || glyph->rsbDelta != 0;
  }
  EXPECT_GT(nonZero, 10);
  GlyphCache::Release(cache);
}

// Renders one glyph with cairo into an A8 surface at an integer pen.
std::vector<uint8_t> CairoGlyphMask(const gfx_test::CairoFont &font, uint32_t cp, int size, int penX, int penY) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
  cairo_t *cr = cairo_create(surface);
  cairo_set_scaled_font(cr, font.scaled());
  cairo_glyph_t glyph = {gfx_test::CairoFont::Index(cp), double(penX), double(penY)};
  cairo_show_glyphs(cr, &glyph, 1);
  cairo_surface_flush(surface);
  std::vector<uint8_t> out(size_t(size) * size);
  const uint8_t *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) out[size_t(y) * size + x] = data[y * stride + x];
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

// Masks placed at (pen + left, pen + top) cover what cairo draws for the
// same glyph. Both rasterise FreeType's hinted outline, so they agree but
// for rounding: documented bound max 2 levels, mean under 0.05.
TEST_F(GlyphCacheTest, MasksMatchCairo) {
  constexpr int kBox = 64, kPenX = 16, kPenY = 44;
  for (float size : {12.0f, 18.0f, 36.0f}) {
    gfx_test::CairoFont reference(size);
    GlyphCache *cache = GlyphCache::Acquire(typeface_, size);
    ASSERT_NE(cache, nullptr);
    for (uint32_t cp : {uint32_t('A'), uint32_t('g'), uint32_t('Q'), uint32_t('@'), uint32_t('W'), uint32_t('%'), 0xE9u, 0x3A9u}) {
      const Glyph *glyph = cache->getGlyphImage(cp);
      ASSERT_NE(glyph, nullptr);
      ASSERT_TRUE(glyph->imageReady);
      std::vector<uint8_t> ours(kBox * kBox, 0);
      for (int y = 0; y < glyph->height; ++y)
        for (int x = 0; x < glyph->width; ++x) {
          int dx = kPenX + glyph->left + x, dy = kPenY + glyph->top + y;
          ASSERT_TRUE(dx >= 0 && dx < kBox && dy >= 0 && dy < kBox);
          ours[dy * kBox + dx] = glyph->image[y * glyph->rowBytes + x];
        }
      std::vector<uint8_t> theirs = CairoGlyphMask(reference, cp, kBox, kPenX, kPenY);
      int maxDiff = 0;
      double sum = 0;
      int ink = 0;
      for (int i = 0; i < kBox * kBox; ++i) {
        int d = std::abs(int(ours[i]) - int(theirs[i]));
        maxDiff = std::max(maxDiff, d);
        sum += d;
        ink += theirs[i] != 0;
      }
      EXPECT_GT(ink, 10) << cp;
      EXPECT_LE(maxDiff, 2) << "size " << size << " code point " << cp;
      EXPECT_LT(sum / (kBox * kBox), 0.05) << "size " << size << " code point " << cp;
    }
    GlyphCache::Release(cache);
  }
}

TEST_F(GlyphCacheTest, BlankAndMissingGlyphs) {
  GlyphCache *cache = GlyphCache::Acquire(typeface_, 18);
  ASSERT_NE(cache, nullptr);
  const Glyph *space = cache->getGlyphImage(' ');
  ASSERT_NE(space, nullptr);
  EXPECT_GT(space->advanceX, 0);
  EXPECT_EQ(space->image, nullptr);
  EXPECT_EQ(space->width, 0);
  // A code point the font lacks gets its .notdef glyph, which has ink.
  for (uint32_t cp : {0xE000u, 0x10FFFFu, 0xFFFFFFFFu}) {
    const Glyph *missing = cache->getGlyphImage(cp);
    ASSERT_NE(missing, nullptr) << cp;
    EXPECT_EQ(missing->glyphIndex, 0u);
    EXPECT_GT(missing->advanceX, 0);
  }
  GlyphCache::Release(cache);
}

// Two caches share the FreeType face; each must render at its own size
// however the calls interleave.
TEST_F(GlyphCacheTest, InterleavedSizesKeepTheirOwnScale) {
  GlyphCache *small = GlyphCache::Acquire(typeface_, 12);
  GlyphCache *large = GlyphCache::Acquire(typeface_, 48);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  for (uint32_t cp : {'H', 'x', 'M'}) {
    const Glyph *s = small->getGlyphImage(cp);
    const Glyph *l = large->getGlyphImage(cp);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_NEAR(double(l->height) / s->height, 4.0, 0.5) << char(cp);
    EXPECT_NEAR(double(l->advanceX) / s->advanceX, 4.0, 0.5) << char(cp);
  }
  GlyphCache::Release(small);
  GlyphCache::Release(large);
}

// The unhinted outline as a path, y down from the pen: its bounds are those
// of cairo's path of the same unhinted glyph.
TEST_F(GlyphCacheTest, PathsMatchCairoOutlines) {
  constexpr float kSize = 40;
  gfx_test::CairoFont reference(kSize, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  GlyphCache *cache = GlyphCache::Acquire(typeface_, kSize);
  ASSERT_NE(cache, nullptr);
  for (uint32_t cp : {'O', 'S', 'g', '&'}) {
    gfx::Path path;
    ASSERT_EQ(cache->getGlyphPath(cp, &path), EFI_SUCCESS);
    gfx::Rect bounds = path.getBounds();
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t *cr = cairo_create(surface);
    cairo_set_scaled_font(cr, reference.scaled());
    cairo_glyph_t glyph = {gfx_test::CairoFont::Index(cp), 0, 0};
    cairo_glyph_path(cr, &glyph, 1);
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    // cairo's extents are of the curve, ours include control points, so
    // ours may only be larger, and by little.
    EXPECT_LE(bounds.left, x1 + 0.02) << char(cp);
    EXPECT_LE(bounds.top, y1 + 0.02) << char(cp);
    EXPECT_GE(bounds.right, x2 - 0.02) << char(cp);
    EXPECT_GE(bounds.bottom, y2 - 0.02) << char(cp);
    EXPECT_NEAR(bounds.left, x1, 1.0) << char(cp);
    EXPECT_NEAR(bounds.top, y1, 1.0) << char(cp);
    EXPECT_NEAR(bounds.right, x2, 1.0) << char(cp);
    EXPECT_NEAR(bounds.bottom, y2, 1.0) << char(cp);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  gfx::Path space;
  EXPECT_EQ(cache->getGlyphPath(' ', &space), EFI_SUCCESS);
  EXPECT_TRUE(space.isEmpty());
  EXPECT_EQ(cache->getGlyphPath('A', nullptr), EFI_INVALID_PARAMETER);
  GlyphCache::Release(cache);
}

TEST_F(GlyphCacheTest, PurgeFreesGlyphsAndTheyComeBackTheSame) {
  GlyphCache *cache = GlyphCache::Acquire(typeface_, 20);
  ASSERT_NE(cache, nullptr);
  // FreeType sets up its hinter and glyph slot on the first load and keeps
  // them; count from after that.
  ASSERT_NE(cache->getGlyphImage('W'), nullptr);
  cache->purge();
  int64_t before = gfx_test::TestPool::Blocks();
  const Glyph *first = cache->getGlyphImage('R');
  ASSERT_NE(first, nullptr);
  Glyph copy = *first;
  std::vector<uint8_t> mask(first->image, first->image + first->height * first->rowBytes);
  for (uint32_t cp = 'a'; cp <= 'z'; ++cp) ASSERT_NE(cache->getGlyphImage(cp), nullptr);
  EXPECT_GT(gfx_test::TestPool::Blocks(), before);
  cache->purge();
  EXPECT_EQ(gfx_test::TestPool::Blocks(), before);
  const Glyph *again = cache->getGlyphImage('R');
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->advanceX, copy.advanceX);
  EXPECT_EQ(again->left, copy.left);
  EXPECT_EQ(again->top, copy.top);
  EXPECT_EQ(std::vector<uint8_t>(again->image, again->image + again->height * again->rowBytes), mask);
  GlyphCache::Release(cache);
}

// PurgeAll frees the unused caches, and with them their typeface
// references: a typeface its owner dropped goes away then.
TEST(GlyphCachePurgeAll, FreesUnusedCachesAndTheirTypefaces) {
  FontLeakCheck leaks;
  Typeface *typeface = Typeface::CreateFromFile(gfx_test::kFontPath);
  ASSERT_NE(typeface, nullptr);
  GlyphCache *idle = GlyphCache::Acquire(typeface, 14);
  GlyphCache *busy = GlyphCache::Acquire(typeface, 16);
  ASSERT_NE(idle, nullptr);
  ASSERT_NE(busy, nullptr);
  ASSERT_NE(idle->getGlyphImage('k'), nullptr);
  ASSERT_NE(busy->getGlyphImage('k'), nullptr);
  GlyphCache::Release(idle);
  typeface->unref();  // the caches still hold it
  GlyphCache::PurgeAll();
  // The busy cache survives, emptied, and still works.
  const Glyph *glyph = busy->getGlyphImage('k');
  ASSERT_NE(glyph, nullptr);
  EXPECT_NE(glyph->image, nullptr);
  GlyphCache::Release(busy);
  // FontLeakCheck's shutdown purges again: the last cache and the typeface go.
}

TEST(GlyphCacheMemory, OutOfMemoryAtAnyStepLeaksNothing) {
  bool succeeded = false;
  for (int64_t budget = 0; budget < 200 && !succeeded; ++budget) {
    FontLeakCheck leaks;
    Typeface *typeface = Typeface::CreateFromFile(gfx_test::kFontPath);
    ASSERT_NE(typeface, nullptr);
    gfx_test::TestPool::FailAfter(budget);
    GlyphCache *cache = GlyphCache::Acquire(typeface, 30);
    const Glyph *glyph = cache ? cache->getGlyphImage('B') : nullptr;
    const Glyph *second = cache ? cache->getGlyphImage('C') : nullptr;
    gfx_test::TestPool::AllowAll();
    if (glyph != nullptr && second != nullptr) {
      succeeded = true;
      EXPECT_NE(glyph->image, nullptr);
    }
    if (cache) GlyphCache::Release(cache);
    typeface->unref();
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
