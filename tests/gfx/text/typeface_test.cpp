// Typefaces from files and streams, what happens with missing or damaged
// fonts and without memory, and font metrics against cairo's.
#include "typeface.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "font_fixture.h"
#include "font_metrics.h"
#include "stream.h"

namespace {

using gfx::MemoryStream;
using gfx::Typeface;
using gfx_test::FontLeakCheck;

// A typeface that can really be used: a glyph of 'A' with ink.
void ExpectUsable(Typeface *typeface) {
  // A fatal assertion here only returns from this helper, not from the calling test, so each
  // caller goes on and has to check for null itself before it drops its reference.
  ASSERT_NE(typeface, nullptr);
  EXPECT_EQ(typeface->unitsPerEm(), 2048);
  gfx::GlyphCache *cache = gfx::GlyphCache::Acquire(typeface, 20);
  ASSERT_NE(cache, nullptr);
  const gfx::Glyph *glyph = cache->getGlyphImage('A');
  ASSERT_NE(glyph, nullptr);
  // Index 0 is the font's missing-glyph shape, which has ink too, so only a nonzero index shows
  // that 'A' was really found in the character map.
  EXPECT_NE(glyph->glyphIndex, 0u);
  EXPECT_GT(glyph->width, 5);
  EXPECT_NE(glyph->image, nullptr);
  gfx::GlyphCache::Release(cache);
}

TEST(TypefaceTest, LoadsFromAFile) {
  // Declared first, so it is destroyed after the test's other locals; the typeface has to be
  // released by then.
  FontLeakCheck leaks;
  Typeface *typeface = Typeface::CreateFromFile(gfx_test::kFontPath);
  ExpectUsable(typeface);
  if (typeface) typeface->unref();
}

// The typeface keeps the stream (and so the bytes) alive after the caller
// drops it; ASan would see a use after free otherwise.
TEST(TypefaceTest, LoadsFromAMemoryStreamInPlace) {
  FontLeakCheck leaks;
  std::vector<uint8_t> bytes = gfx_test::ReadFile(gfx_test::kFontPath);
  ASSERT_FALSE(bytes.empty());
  MemoryStream *stream = MemoryStream::Create(bytes.data(), bytes.size(), MemoryStream::kCopy);
  ASSERT_NE(stream, nullptr);
  Typeface *typeface = Typeface::CreateFromStream(stream);
  stream->unref();
  ExpectUsable(typeface);
  if (typeface) typeface->unref();
}

// Stands in for an open file: the stream callbacks get a pointer to it as their context, so it
// must outlive the stream and the typeface that reads through it.
struct VectorFile {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

TEST(TypefaceTest, LoadsFromAFileStreamByReadingItWhole) {
  FontLeakCheck leaks;
  // Lambdas without captures convert to plain function pointers, so their state has to come
  // through the context argument.
  static const gfx::FileStreamOps ops = {
      [](void *context, void *buffer, uint32_t count) -> uint32_t {
        VectorFile *file = static_cast<VectorFile *>(context);
        // A read that would pass the end delivers nothing, not a short count. From position 100,
        // asking for the whole size gives 0, so a missed rewind shows up as a failed load.
        if (file->position + count > file->bytes.size()) return 0;
        memcpy(buffer, file->bytes.data() + file->position, count);
        file->position += count;
        return count;
      },
      [](void *context, int64_t offset, int origin) {
        VectorFile *file = static_cast<VectorFile *>(context);
        // Origin 0 sets an absolute position; other values count from the current one, so offset
        // -100 at position 100 goes to 0.
        if (origin != 0) offset += int64_t(file->position);
        file->position = size_t(offset);
        return true;
      },
      nullptr};
  VectorFile file;
  file.bytes = gfx_test::ReadFile(gfx_test::kFontPath);
  file.position = 100;  // the typeface rewinds first
  gfx::FileStream *stream = gfx::FileStream::Create(&ops, &file, file.bytes.size());
  Typeface *typeface = Typeface::CreateFromStream(stream);
  stream->unref();
  ExpectUsable(typeface);
  if (typeface) typeface->unref();
}

TEST(TypefaceTest, MissingOrDamagedFontsGiveNull) {
  FontLeakCheck leaks;
  // A real file on disk, so that opening succeeds and the refusal has to come from reading its
  // contents, unlike the nonexistent path below.
  std::string notAFont = ::testing::TempDir() + "/gfxtext-not-a-font.ttf";
  FILE *file = fopen(notAFont.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fputs("this is not a font at all, only text", file);
  fclose(file);
  EXPECT_EQ(Typeface::CreateFromFile("/nonexistent/font.ttf"), nullptr);
  EXPECT_EQ(Typeface::CreateFromFile(notAFont.c_str()), nullptr);
  EXPECT_EQ(Typeface::CreateFromFile(nullptr), nullptr);
  EXPECT_EQ(Typeface::CreateFromStream(nullptr), nullptr);

  std::vector<uint8_t> font = gfx_test::ReadFile(gfx_test::kFontPath);
  std::vector<uint8_t> garbage(4096);
  // Fixed arithmetic gives the same bytes on each run: i = 1 gives 7919 >> 3 = 989, whose low byte
  // is 221.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7919 >> 3);
  // The slices need a font file of at least 2000 bytes. The empty entry makes a stream of size
  // zero, which must still be created.
  std::vector<std::vector<uint8_t>> damaged = {
      {},
      garbage,
      std::vector<uint8_t>(font.begin(), font.begin() + 12),    // table directory cut short
      std::vector<uint8_t>(font.begin(), font.begin() + 2000),  // tables missing
  };
  for (const std::vector<uint8_t> &bytes : damaged) {
    MemoryStream *stream = MemoryStream::Create(bytes.data(), bytes.size(), MemoryStream::kCopy);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Typeface::CreateFromStream(stream), nullptr) << bytes.size() << " bytes";
    // A refused creation leaves the caller's reference with the caller, so the stream is released
    // here as after a success.
    stream->unref();
  }
}

// Each allocation in turn is refused: creation fails cleanly or succeeds,
// never crashes, and nothing is left behind.
TEST(TypefaceTest, OutOfMemoryAtAnyStepLeaksNothing) {
  std::vector<uint8_t> bytes = gfx_test::ReadFile(gfx_test::kFontPath);
  bool succeeded = false;
  // The budget grows by one each round until creation succeeds; if it has not by 399, the check
  // after the loop fails.
  for (int64_t budget = 0; budget < 400 && !succeeded; ++budget) {
    // Scoped to one round, so a leak is tied to the budget that caused it.
    FontLeakCheck leaks;
    // Created before the limit is set, so that the stream's own allocations don't use up the
    // budget.
    MemoryStream *stream = MemoryStream::Create(bytes.data(), bytes.size(), MemoryStream::kBorrow);
    ASSERT_NE(stream, nullptr);
    gfx_test::TestPool::FailAfter(budget);
    Typeface *typeface = Typeface::CreateFromStream(stream);
    gfx_test::TestPool::AllowAll();
    if (typeface != nullptr) {
      succeeded = true;
      typeface->unref();
    }
    stream->unref();
  }
  EXPECT_TRUE(succeeded);
}

TEST(FontMetricsTest, MatchCairoUnhintedExtents) {
  FontLeakCheck leaks;
  Typeface *typeface = Typeface::CreateFromFile(gfx_test::kFontPath);
  ASSERT_NE(typeface, nullptr);
  for (double size : {12.0, 18.0, 33.5}) {
    gfx::FontMetrics metrics;
    ASSERT_EQ(gfx::GetFontMetrics(typeface, float(size), &metrics), EFI_SUCCESS);
    // Hinting and metric rounding are both off, since cairo would otherwise round the extents to
    // whole pixels and miss the 1e-3 tolerance.
    gfx_test::CairoFont reference(size, FT_LOAD_NO_HINTING);
    cairo_font_options_set_hint_metrics(reference.options(), CAIRO_HINT_METRICS_OFF);
    cairo_matrix_t scale, identity;
    cairo_matrix_init_scale(&scale, size, size);
    cairo_matrix_init_identity(&identity);
    cairo_scaled_font_t *font = cairo_scaled_font_create(reference.fontFace(), &scale, &identity, reference.options());
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font, &extents);
    cairo_scaled_font_destroy(font);
    // y down: ascent above the baseline is negative.
    EXPECT_NEAR(metrics.ascent, -extents.ascent, 1e-3) << size;
    EXPECT_NEAR(metrics.descent, extents.descent, 1e-3) << size;
    // Cairo's height is the distance between baselines. With ascent -11, descent 3 and leading 1
    // the sum is 11 + 3 + 1 = 15.
    EXPECT_NEAR(metrics.ascent * -1 + metrics.descent + metrics.leading, extents.height, 1e-3) << size;
    EXPECT_LE(metrics.top, metrics.ascent);
    EXPECT_GE(metrics.bottom, metrics.descent);
  }
  gfx::FontMetrics metrics;
  // NaN compares false with everything, so a bare "size <= 0" test would let it through, and
  // infinity as well.
  for (float bad : {0.0f, -3.0f, NAN, INFINITY}) EXPECT_EQ(gfx::GetFontMetrics(typeface, bad, &metrics), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::GetFontMetrics(nullptr, 12, &metrics), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gfx::GetFontMetrics(typeface, 12, nullptr), EFI_INVALID_PARAMETER);
  typeface->unref();
}

}  // namespace
