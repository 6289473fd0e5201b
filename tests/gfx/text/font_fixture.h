// Shared pieces of the font tests: the test font, a FreeType face of its
// own for cairo (the reference), and a scope that closes our font host
// before checking the pool for leaks.
#pragma once

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "font_host.h"
#include "gfx/gfx_test_pool.h"
#include "glyph_cache.h"
#include "typeface.h"

namespace gfx_test {

inline const char *const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The load flags our glyph cache uses for hinted glyphs.
constexpr int kHintedLoadFlags = FT_LOAD_TARGET_NORMAL | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_NO_BITMAP;

inline std::vector<uint8_t> ReadFile(const char *path) {
  std::vector<uint8_t> bytes;
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  fclose(file);
  return bytes;
}

// Checks for leaks after closing the glyph caches and the FreeType library,
// which live across calls by design.
class FontLeakCheck {
 public:
  FontLeakCheck() : blocks_(TestPool::Blocks()) {}
  ~FontLeakCheck() {
    gfx::FontHostShutdown();
    EXPECT_EQ(TestPool::Blocks(), blocks_) << "pool blocks leaked";
  }

 private:
  int64_t blocks_;
};

// The reference's FreeType face (malloc memory, its own library). It lives
// for the whole program: cairo keeps font faces cached past their destroy.
inline FT_Face ReferenceFace() {
  static FT_Face face = [] {
    FT_Library library = nullptr;
    FT_Face f = nullptr;
    if (FT_Init_FreeType(&library) == 0) FT_New_Face(library, kFontPath, 0, &f);
    return f;
  }();
  return face;
}

// cairo drawing the test font with the given load flags; hint metrics on,
// so hinted advances are whole pixels.
class CairoFont {
 public:
  explicit CairoFont(double size, int loadFlags = kHintedLoadFlags) {
    fontFace_ = cairo_ft_font_face_create_for_ft_face(ReferenceFace(), loadFlags);
    cairo_matrix_t scale, identity;
    cairo_matrix_init_scale(&scale, size, size);
    cairo_matrix_init_identity(&identity);
    options_ = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
    scaledFont_ = cairo_scaled_font_create(fontFace_, &scale, &identity, options_);
  }
  ~CairoFont() {
    cairo_scaled_font_destroy(scaledFont_);
    cairo_font_options_destroy(options_);
    cairo_font_face_destroy(fontFace_);
  }
  bool ok() const { return ReferenceFace() != nullptr && cairo_scaled_font_status(scaledFont_) == CAIRO_STATUS_SUCCESS; }
  cairo_scaled_font_t *scaled() const { return scaledFont_; }
  cairo_font_face_t *fontFace() const { return fontFace_; }
  cairo_font_options_t *options() const { return options_; }
  static unsigned long Index(uint32_t codePoint) { return FT_Get_Char_Index(ReferenceFace(), codePoint); }
  // cairo's x advance of the code point's glyph.
  double Advance(uint32_t codePoint) const {
    cairo_glyph_t glyph = {Index(codePoint), 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaledFont_, &glyph, 1, &extents);
    return extents.x_advance;
  }

 private:
  cairo_font_face_t *fontFace_ = nullptr;
  cairo_font_options_t *options_ = nullptr;
  cairo_scaled_font_t *scaledFont_ = nullptr;
};

}  // namespace gfx_test
