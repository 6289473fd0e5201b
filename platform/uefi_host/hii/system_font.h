// The generated glyph tables of the system font (tools/font-gen writes them).
#pragma once

#include <cstddef>
#include <cstdint>

struct HostSystemFontGlyph {
  uint16_t code;     // UCS-2 code unit
  uint8_t rows[19];  // top row first, bit 7 the leftmost pixel
};

// Narrow (one-cell) glyphs, sorted by code, without duplicates.
extern const HostSystemFontGlyph kHostSystemFontGlyphs[];
extern const size_t kHostSystemFontGlyphCount;

// Wide (two-cell) glyphs: their codes, sorted and apart from the narrow
// ones, and 38 bytes of rows each, the left column's 19 rows then the right
// column's (bit 7 the leftmost pixel of each), as EFI_WIDE_GLYPH keeps them.
extern const uint16_t kHostSystemWideGlyphCodes[];
extern const uint8_t kHostSystemWideGlyphBits[];
extern const size_t kHostSystemWideGlyphCount;
