// The generated glyph table of the system font (tools/font-gen writes it).
#pragma once

#include <cstddef>
#include <cstdint>

struct HostSystemFontGlyph {
  uint16_t code;     // UCS-2 code unit
  uint8_t rows[19];  // top row first, bit 7 the leftmost pixel
};

// Sorted by code, without duplicates.
extern const HostSystemFontGlyph kHostSystemFontGlyphs[];
extern const size_t kHostSystemFontGlyphCount;
