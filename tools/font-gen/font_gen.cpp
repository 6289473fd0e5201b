// font-gen NARROW.ttf WIDE.otf OUT.cpp: renders the host firmware's system
// font (19-pixel cells, one bit a pixel) and writes its glyph tables as a
// C++ source. Narrow (8-pixel) glyphs come from a monospace TrueType font;
// the wide (16-pixel, two-cell) glyphs that Chinese, Japanese and Korean
// text need come from a 16-pixel bitmap-style font whose advance tells wide
// from narrow, which also fills narrow characters the first font lacks.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kCellHeight = 19;
constexpr int kBaselineRow = 15;  // first row below the baseline: 4 rows of descent
constexpr int kNarrowPixelSize = 14;
constexpr int kWidePixelSize = 16;
constexpr int kNarrowWidth = 8;
constexpr int kWideWidth = 16;

// Rows of one glyph, bit 15 the leftmost pixel (a narrow glyph uses the high byte).
struct Glyph {
  bool wide = false;
  uint16_t rows[kCellHeight] = {};
};

// Characters worth a glyph: the BMP without controls and surrogates.
bool WantedCode(FT_ULong code) {
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
  if (code >= 0xD800 && code <= 0xDFFF) return false;
  return code <= 0xFFFF;
}

// Renders one character as a monochrome bitmap into a cell `width` pixels
// wide, its origin on the baseline at the left edge; what falls outside the
// cell is cut off.
bool RenderGlyph(FT_Face face, FT_ULong code, int width, Glyph *glyph) {
  if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap &bitmap = slot->bitmap;
  glyph->wide = width == kWideWidth;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return bitmap.rows == 0;
  for (unsigned y = 0; y < bitmap.rows; ++y) {
    const int row = kBaselineRow - slot->bitmap_top + static_cast<int>(y);
    if (row < 0 || row >= kCellHeight) continue;
    const unsigned char *line = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
    for (unsigned x = 0; x < bitmap.width; ++x) {
      const int column = slot->bitmap_left + static_cast<int>(x);
      if (column < 0 || column >= width) continue;
      if (line[x / 8] & (0x80 >> (x % 8))) glyph->rows[row] |= static_cast<uint16_t>(0x8000 >> column);
    }
  }
  return true;
}

FT_Face OpenFace(FT_Library library, const char *path, int pixelSize) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, pixelSize) != 0) {
    fprintf(stderr, "font-gen: cannot open %s as a scalable font\n", path);
    return nullptr;
  }
  return face;
}

// Adds the glyphs of `face`: all of them (narrow font), or only those not
// yet present plus every two-cell one, which replaces a narrow rendering.
void AddGlyphs(FT_Face face, bool fromWideFont, std::map<uint32_t, Glyph> *glyphs) {
  FT_UInt index = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
    if (!WantedCode(code)) continue;
    int width = kNarrowWidth;
    if (fromWideFont) {
      if (FT_Load_Char(face, code, FT_LOAD_NO_HINTING) != 0) continue;
      width = (face->glyph->advance.x >> 6) > kNarrowWidth ? kWideWidth : kNarrowWidth;
      if (width == kNarrowWidth && glyphs->count(code) != 0) continue;
    }
    Glyph glyph;
    if (RenderGlyph(face, code, width, &glyph)) (*glyphs)[static_cast<uint32_t>(code)] = glyph;
  }
}

// Writes the bytes as adjacent string literals of octal escapes, which
// compile far faster than an initializer list of the same size.
void WriteBytes(FILE *out, const std::vector<uint8_t> &bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 38 == 0) fprintf(out, "%s    \"", i ? "\"\n" : "");
    fprintf(out, "\\%03o", bytes[i]);
  }
  fprintf(out, "\"");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: font-gen NARROW.ttf WIDE.otf OUT.cpp\n");
    return 2;
  }
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) {
    fprintf(stderr, "font-gen: FreeType does not start\n");
    return 1;
  }
  FT_Face narrow = OpenFace(library, argv[1], kNarrowPixelSize);
  FT_Face wide = OpenFace(library, argv[2], kWidePixelSize);
  if (narrow == nullptr || wide == nullptr) return 1;
  std::map<uint32_t, Glyph> glyphs;
  AddGlyphs(narrow, false, &glyphs);
  AddGlyphs(wide, true, &glyphs);
  FT_Done_Face(narrow);
  FT_Done_Face(wide);
  FT_Done_FreeType(library);

  size_t narrowCount = 0, wideCount = 0;
  for (const auto &entry : glyphs) (entry.second.wide ? wideCount : narrowCount)++;
  if (narrowCount == 0 || wideCount == 0) {
    fprintf(stderr, "font-gen: %zu narrow and %zu wide glyphs are not a system font\n", narrowCount, wideCount);
    return 1;
  }

  const std::string temp = std::string(argv[3]) + ".tmp";
  FILE *out = fopen(temp.c_str(), "w");
  if (out == nullptr) {
    fprintf(stderr, "font-gen: cannot write %s\n", temp.c_str());
    return 1;
  }
  fprintf(out, "// Generated by font-gen from %s and %s; do not edit.\n#include \"system_font.h\"\n\n", argv[1],
          argv[2]);
  fprintf(out, "const HostSystemFontGlyph kHostSystemFontGlyphs[] = {\n");
  for (const auto &[code, glyph] : glyphs) {
    if (glyph.wide) continue;
    fprintf(out, "    {0x%04X, {", static_cast<unsigned>(code));
    for (int row = 0; row < kCellHeight; ++row) fprintf(out, "%s0x%02X", row ? ", " : "", glyph.rows[row] >> 8);
    fprintf(out, "}},\n");
  }
  fprintf(out, "};\nconst size_t kHostSystemFontGlyphCount = %zu;\n\n", narrowCount);
  fprintf(out, "const uint16_t kHostSystemWideGlyphCodes[] = {");
  size_t n = 0;
  std::vector<uint8_t> bits;
  for (const auto &[code, glyph] : glyphs) {
    if (!glyph.wide) continue;
    fprintf(out, "%s0x%04X,", n++ % 12 == 0 ? "\n    " : " ", static_cast<unsigned>(code));
    // The left column's rows, then the right column's, as EFI_WIDE_GLYPH keeps them.
    for (int row = 0; row < kCellHeight; ++row) bits.push_back(static_cast<uint8_t>(glyph.rows[row] >> 8));
    for (int row = 0; row < kCellHeight; ++row) bits.push_back(static_cast<uint8_t>(glyph.rows[row]));
  }
  fprintf(out, "\n};\nconst uint8_t kHostSystemWideGlyphBits[] =\n");
  WriteBytes(out, bits);
  fprintf(out, ";\nconst size_t kHostSystemWideGlyphCount = %zu;\n", wideCount);
  if (fclose(out) != 0 || rename(temp.c_str(), argv[3]) != 0) {
    fprintf(stderr, "font-gen: cannot write %s\n", argv[3]);
    return 1;
  }
  printf("font-gen: %zu narrow and %zu wide glyphs\n", narrowCount, wideCount);
  return 0;
}
