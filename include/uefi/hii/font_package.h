// Glyph records of HII simple font packages (UEFI 2.x, 33.3.2): 19-row
// narrow (8-pixel) and wide (16-pixel) glyphs, one bit a pixel, bit 7 the
// leftmost pixel of each column.
#pragma once

#include <cstddef>

#include "uefi/uefi_base.h"

constexpr UINT8 EFI_GLYPH_NON_SPACING = 0x01;
constexpr UINT8 EFI_GLYPH_WIDE = 0x02;
constexpr UINTN EFI_GLYPH_HEIGHT = 19;
constexpr UINTN EFI_GLYPH_WIDTH = 8;

struct EFI_NARROW_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
};
static_assert(sizeof(EFI_NARROW_GLYPH) == 22, "EFI_NARROW_GLYPH layout");

struct EFI_WIDE_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
  UINT8 GlyphCol2[EFI_GLYPH_HEIGHT];
  UINT8 Pad[3];
};
static_assert(sizeof(EFI_WIDE_GLYPH) == 44, "EFI_WIDE_GLYPH layout");
static_assert(offsetof(EFI_WIDE_GLYPH, GlyphCol2) == 22, "EFI_WIDE_GLYPH layout");
