// Text drawn one character at a time from our glyph cache (masks blended
// src-over at whole-pixel pens) against cairo's FreeType text with the same
// load flags, also drawn glyph by glyph. Bounds: max channel difference 2,
// mean under 0.05 (both sides blend the same hinted coverage and differ only
// in blend rounding).
#include <cmath>
#include <cstdint>
#include <vector>

#include "font_fixture.h"

namespace {

using gfx::Glyph;
using gfx::GlyphCache;
using gfx::Typeface;

constexpr int kWidth = 420;
constexpr int kHeight = 40;

// Opaque ARGB image, 0xFFRRGGBB words.
struct Image {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight);
};

uint32_t Blend(uint32_t dst, uint32_t color, uint32_t coverage) {
  uint32_t out = 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t s = (color >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= ((s * coverage + d * (255 - coverage) + 127) / 255) << shift;
  }
  return out;
}

// Draws text with the glyph cache: pen in 16.16, masks at the rounded pen.
void DrawOurs(GlyphCache *cache, const char *text, int x, int baseline, uint32_t color, Image *image) {
  int64_t pen = int64_t(x) << 16;
  for (const char *p = text; *p; ++p) {
    const Glyph *glyph = cache->getGlyphImage(uint8_t(*p));
    ASSERT_NE(glyph, nullptr);
    int left = int((pen + 0x8000) >> 16) + glyph->left;
    int top = baseline + glyph->top;
    for (int gy = 0; gy < glyph->height; ++gy)
      for (int gx = 0; gx < glyph->width; ++gx) {
        int dx = left + gx, dy = top + gy;
        if (dx < 0 || dy < 0 || dx >= kWidth || dy >= kHeight) continue;
        uint32_t &dst = image->pixels[size_t(dy) * kWidth + dx];
        dst = Blend(dst, color, glyph->image[gy * glyph->rowBytes + gx]);
      }
    pen += glyph->advanceX;
  }
}

void DrawCairo(const gfx_test::CairoFont &font, const char *text, int x, int baseline, uint32_t color,
               uint32_t background, Image *image) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t *cr = cairo_create(surface);
  auto channel = [](uint32_t c, int shift) { return ((c >> shift) & 0xFF) / 255.0; };
  cairo_set_source_rgb(cr, channel(background, 16), channel(background, 8), channel(background, 0));
  cairo_paint(cr);
  cairo_set_source_rgb(cr, channel(color, 16), channel(color, 8), channel(color, 0));
  cairo_set_scaled_font(cr, font.scaled());
  // One glyph at a time, as our layer draws text: overlapping glyphs blend
  // in turn instead of adding up in one mask. Positions are cairo's own.
  cairo_glyph_t *glyphs = nullptr;
  int count = 0;
  ASSERT_EQ(cairo_scaled_font_text_to_glyphs(font.scaled(), x, baseline, text, -1, &glyphs, &count, nullptr, nullptr,
                                             nullptr),
            CAIRO_STATUS_SUCCESS);
  for (int i = 0; i < count; ++i) cairo_show_glyphs(cr, &glyphs[i], 1);
  cairo_glyph_free(glyphs);
  cairo_surface_flush(surface);
  const uint8_t *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kHeight; ++y)
    for (int px = 0; px < kWidth; ++px)
      image->pixels[size_t(y) * kWidth + px] = 0xFF000000 | reinterpret_cast<const uint32_t *>(data + y * stride)[px];
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

struct TextCase {
  float size;
  uint32_t color;
  uint32_t background;
};

TEST(TextPixels, StringsMatchCairoWithinBounds) {
  gfx_test::FontLeakCheck leaks;
  Typeface *typeface = Typeface::CreateFromFile(gfx_test::kFontPath);
  ASSERT_NE(typeface, nullptr);
  const char *text = "Boot Options: Quick brown fox, 0123 (jumps) @ 42% {W}";
  for (TextCase c : {TextCase{12, 0x000000, 0xFFFFFF}, TextCase{18, 0x000000, 0xFFFFFF},
                     TextCase{18, 0x2060C0, 0xF0E8D0}, TextCase{24, 0xFFFFFF, 0x102030}}) {
    gfx_test::CairoFont reference(c.size);
    ASSERT_TRUE(reference.ok());
    GlyphCache *cache = GlyphCache::Acquire(typeface, c.size);
    ASSERT_NE(cache, nullptr);
    Image ours, theirs;
    for (uint32_t &p : ours.pixels) p = 0xFF000000 | c.background;
    DrawOurs(cache, text, 4, 28, c.color, &ours);
    DrawCairo(reference, text, 4, 28, c.color, c.background, &theirs);
    GlyphCache::Release(cache);
    int maxDiff = 0;
    double sum = 0;
    int changed = 0;
    for (size_t i = 0; i < ours.pixels.size(); ++i) {
      changed += theirs.pixels[i] != (0xFF000000 | c.background);
      for (int shift = 0; shift < 24; shift += 8) {
        int d = std::abs(int((ours.pixels[i] >> shift) & 0xFF) - int((theirs.pixels[i] >> shift) & 0xFF));
        maxDiff = std::max(maxDiff, d);
        sum += d;
      }
    }
    EXPECT_GT(changed, 500) << "size " << c.size;
    EXPECT_LE(maxDiff, 2) << "size " << c.size;
    EXPECT_LT(sum / (ours.pixels.size() * 3.0), 0.05) << "size " << c.size;
  }
  typeface->unref();
}

}  // namespace
