// The HII Font protocol with the built-in system font (narrow glyphs, and
// wide two-cell glyphs for Chinese, Japanese and Korean text): glyphs, font
// information, and strings drawn into images or onto a Graphics Output.
#include <algorithm>
#include <cstring>

#include "driver_runtime.h"
#include "hii_internal.h"
#include "host_hii.h"
#include "system_font.h"

namespace host_hii {

namespace {

// HostSystemGlyphRecord is asked for this glyph when a character has none of its own. LayOut and
// GetGlyph each still handle the case where this lookup fails too.
constexpr CHAR16 kReplacementChar = 0xFFFD;
const char16_t kSystemFontName[] = u"System";
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kSystemForeground = {0xFF, 0xFF, 0xFF, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kSystemBackground = {0x00, 0x00, 0x00, 0};
// The handle GetFontInfo gives for the one font there is.
int gSystemFontHandle;

// The colour pair that DrawGlyph paints with: `fore` for set bits and `back` for clear bits,
// unless the drawing is transparent.
struct Colors {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL fore;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL back;
};

// Each colour is chosen on its own: its SYS mask bit selects the system colour, otherwise the
// caller's value is taken. A null `info` means white on black, so callers may pass an optional
// display info straight through.
Colors ColorsOf(const EFI_FONT_DISPLAY_INFO *info) {
  if (info == nullptr) return {kSystemForeground, kSystemBackground};
  return {(info->FontInfoMask & EFI_FONT_INFO_SYS_FORE_COLOR) ? kSystemForeground : info->ForegroundColor,
          (info->FontInfoMask & EFI_FONT_INFO_SYS_BACK_COLOR) ? kSystemBackground : info->BackgroundColor};
}

// LF, CR, line separator and paragraph separator. With EFI_HII_IGNORE_LINE_BREAK set, LayOut skips
// LF and CR as non-printing characters, but U+2028 and U+2029 lie above that range and go on to
// the glyph lookup.
bool IsLineBreak(CHAR16 ch) { return ch == 0x000A || ch == 0x000D || ch == 0x2028 || ch == 0x2029; }

// A character that takes no cell.
bool IsNonPrinting(CHAR16 ch) { return ch < 0x20 || (ch >= 0x7F && ch < 0xA0); }

// One output line. The range also covers characters that are not drawn, such as the line break
// that ended the row, or both halves of a CR LF pair.
struct Row {
  size_t start, end;  // character indices, end inclusive
  size_t width;       // pixels
};

// The result of LayOut, which DrawRows paints and ReturnRows reports. The three per-character
// vectors have the length of the text and share its index; `glyphs[i]` holds a real glyph only
// where `drawn[i]` is true.
struct Layout {
  std::vector<Row> rows;
  // StringToImage copies these values to the caller's column array, so the ~0 marker is part of
  // what the caller sees. The x values are relative to the row start; DrawRows adds its own x0.
  std::vector<UINTN> columns;         // x of each character on its row, ~0 for none
  std::vector<EFI_WIDE_GLYPH> glyphs;  // per character
  std::vector<bool> drawn;             // per character: false for none
};

// The attribute bit alone decides the width, so a record must carry EFI_GLYPH_WIDE for its second
// column to be drawn and for LayOut to advance by two cells.
size_t GlyphWidth(const EFI_WIDE_GLYPH &glyph) {
  return (glyph.Attributes & EFI_GLYPH_WIDE) != 0 ? kHostWideGlyphWidth : kHostGlyphWidth;
}

// Places the characters on rows. `maxWidth` is the room to the right of the
// start (0: no limit). WRAP breaks after the last space that fits; a row
// without one behaves as CLIP_CLEAN_X up to the next line break.
Layout LayOut(const CHAR16 *text, size_t length, EFI_HII_OUT_FLAGS flags, size_t maxWidth) {
  Layout layout;
  // Every character starts out as not placed. The loop below overwrites the entries of characters
  // that get a cell, so those it skips with `continue` keep ~0 and false.
  layout.columns.assign(length, ~static_cast<UINTN>(0));
  layout.glyphs.assign(length, EFI_WIDE_GLYPH{});
  layout.drawn.assign(length, false);
  const bool breaks = (flags & EFI_HII_IGNORE_LINE_BREAK) == 0;
  // Without a width limit there is nothing to wrap against, so the flag has no effect and rows end
  // at line breaks alone.
  const bool wrap = (flags & EFI_HII_OUT_FLAG_WRAP) != 0 && maxWidth > 0;
  Row row{0, 0, 0};
  // Index of the latest drawn space on the current row; SIZE_MAX means the row has none. It must
  // be reset with each new row, or a later wrap would break at a space that belongs to a finished
  // row.
  size_t lastSpace = SIZE_MAX;
  bool clipping = false;
  auto finish = [&](size_t end) {
    row.end = end;
    layout.rows.push_back(row);
  };
  for (size_t i = 0; i < length; ++i) {
    CHAR16 ch = text[i];
    if (breaks && IsLineBreak(ch)) {
      // CR LF counts as one break. Stepping onto the LF makes it the end of this row and lets the
      // next row start after it; otherwise the LF would produce an extra empty row.
      if (ch == 0x000D && i + 1 < length && text[i + 1] == 0x000A) ++i;
      finish(i);
      row = Row{i + 1, 0, 0};
      lastSpace = SIZE_MAX;
      clipping = false;
      continue;
    }
    // This test comes after the line break test, so a break still ends a clipped row and clears
    // `clipping`. Characters skipped here take no width.
    if (IsNonPrinting(ch) || clipping) continue;
    EFI_WIDE_GLYPH glyph{};
    if (!HostSystemGlyphRecord(ch, &glyph)) {
      // With this flag a character without a glyph vanishes and takes no cell. Otherwise the
      // replacement glyph stands in and takes its own width.
      if (flags & EFI_HII_IGNORE_IF_NO_GLYPH) continue;
      if (!HostSystemGlyphRecord(kReplacementChar, &glyph)) continue;
    }
    const size_t width = GlyphWidth(glyph);
    // Example with 8-pixel cells and maxWidth 40: in "ab cd ef" the second space would end at 48.
    // The row is closed at the first space (index 2), "cd" moves to x 0 and 8 of a new row, and
    // the rest follows there up to x 40.
    if (wrap && row.width + width > maxWidth) {
      // There is no space to break at, so this character and those after it are dropped until the
      // next line break.
      if (lastSpace == SIZE_MAX) {
        clipping = true;
        continue;
      }
      // The characters after the space move to a new row.
      finish(lastSpace);
      size_t restart = lastSpace + 1;
      // Characters from `restart` up to i - 1 were already placed on the old row. Their columns
      // are reassigned from 0 here, and row.width is rebuilt from their glyph widths.
      row = Row{restart, 0, 0};
      lastSpace = SIZE_MAX;
      for (size_t j = restart; j < i; ++j)
        if (layout.drawn[j]) {
          layout.columns[j] = row.width;
          row.width += GlyphWidth(layout.glyphs[j]);
        }
      // Moving the last word may still not make room. With maxWidth 40, a narrow space, four
      // narrow glyphs and then a wide one, the new row holds 32 pixels and 32 + 16 = 48 does not
      // fit.
      if (row.width + width > maxWidth) {
        clipping = true;
        continue;
      }
    }
    layout.glyphs[i] = glyph;
    layout.drawn[i] = true;
    layout.columns[i] = row.width;
    row.width += width;
    // Recorded after the space is placed, so the space itself stays at the end of the row that a
    // wrap closes and does not lead the next one.
    if (ch == u' ') lastSpace = i;
  }
  // A text that ends in a line break has no empty row after it.
  if (layout.rows.empty() || row.start < length) finish(length == 0 ? 0 : length - 1);
  return layout;
}

// Draws one glyph with its top-left corner at (x, y) of a `width` x `height`
// bitmap; pixels outside it are cut off.
void DrawGlyph(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap, size_t width, size_t height, size_t x, size_t y,
               const EFI_WIDE_GLYPH &glyph, const Colors &colors, bool transparent) {
  // The loop conditions clip at the right and bottom edges. `x` and `y` are unsigned, so a glyph
  // cannot begin left of or above the bitmap.
  const size_t glyphWidth = GlyphWidth(glyph);
  for (size_t gy = 0; gy < kHostGlyphHeight && y + gy < height; ++gy)
    for (size_t gx = 0; gx < glyphWidth && x + gx < width; ++gx) {
      // Each column byte holds eight pixels with the leftmost in the high bit. For gx = 10 the
      // byte comes from GlyphCol2 and the mask is 0x80 >> 2 = 0x20.
      const uint8_t row = gx < kHostGlyphWidth ? glyph.GlyphCol1[gy] : glyph.GlyphCol2[gy];
      bool on = (row & (0x80 >> (gx % kHostGlyphWidth))) != 0;
      // Leaving clear bits alone keeps what the bitmap already holds, so for transparent drawing
      // the caller must have filled it beforehand.
      if (!on && transparent) continue;
      bitmap[(y + gy) * width + x + gx] = on ? colors.fore : colors.back;
    }
}

// Draws the laid-out rows into a bitmap, starting at (x0, y0).
void DrawRows(const Layout &layout, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap, size_t width, size_t height, size_t x0,
              size_t y0, EFI_HII_OUT_FLAGS flags, const Colors &colors) {
  const bool transparent = (flags & EFI_HII_OUT_FLAG_TRANSPARENT) != 0;
  for (size_t r = 0; r < layout.rows.size(); ++r) {
    size_t y = y0 + r * kHostGlyphHeight;
    if (y >= height) break;
    // A row that would be cut at the bottom is dropped whole. In a bitmap 50 pixels high starting
    // at y 0, the third 19-pixel row would span 38 to 57 and is left out. Later rows lie lower
    // still, hence `break`.
    if ((flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_Y) && y + kHostGlyphHeight > height) break;
    const Row &row = layout.rows[r];
    // `end` is inclusive, and an empty text has one row from 0 to 0 but no glyphs. The second
    // condition keeps that row from reading past the vectors.
    for (size_t i = row.start; i <= row.end && i < layout.glyphs.size(); ++i) {
      if (!layout.drawn[i]) continue;
      size_t x = x0 + layout.columns[i];
      if (x >= width) continue;
      // CLIP_CLEAN_X leaves out a glyph that would cross the right edge; without the flag
      // DrawGlyph draws the part that fits.
      if ((flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X) && x + GlyphWidth(layout.glyphs[i]) > width) continue;
      DrawGlyph(bitmap, width, height, x, y, layout.glyphs[i], colors, transparent);
    }
  }
}

// Fills the row array (pool) the caller asked for.
EFI_STATUS ReturnRows(const Layout &layout, EFI_HII_ROW_INFO **rowInfoArray, UINTN *rowInfoArraySize) {
  // A caller that passes no array may still ask for the row count alone.
  if (rowInfoArray == nullptr) {
    if (rowInfoArraySize != nullptr) *rowInfoArraySize = layout.rows.size();
    return EFI_SUCCESS;
  }
  // LayOut yields at least one row even for an empty text, so the size is not zero. The array
  // passes to the caller on success.
  auto *rows = static_cast<EFI_HII_ROW_INFO *>(PoolAllocate(layout.rows.size() * sizeof(EFI_HII_ROW_INFO)));
  if (rows == nullptr) return EFI_OUT_OF_RESOURCES;
  for (size_t r = 0; r < layout.rows.size(); ++r)
    rows[r] = EFI_HII_ROW_INFO{layout.rows[r].start, layout.rows[r].end, kHostGlyphHeight, layout.rows[r].width,
                               kHostGlyphBaseline};
  *rowInfoArray = rows;
  *rowInfoArraySize = layout.rows.size();
  return EFI_SUCCESS;
}

// Renders with the system font, whatever font the display info names: it is
// the only font this database draws.
EFI_STATUS EFIAPI StringToImage(const EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS flags, const CHAR16 *string,
                                const EFI_FONT_DISPLAY_INFO *stringInfo, EFI_IMAGE_OUTPUT **blt, UINTN bltX,
                                UINTN bltY, EFI_HII_ROW_INFO **rowInfoArray, UINTN *rowInfoArraySize,
                                UINTN *columnInfoArray) {
  if (string == nullptr || blt == nullptr) return EFI_INVALID_PARAMETER;
  // The two flags ask for different handling of text that is too wide, so the combination is
  // refused.
  if ((flags & EFI_HII_OUT_FLAG_WRAP) && (flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X)) return EFI_INVALID_PARAMETER;
  // Drawing to the screen needs an image from the caller, because that image names the screen. The
  // code below therefore allocates an image for bitmap output alone.
  if (*blt == nullptr && (flags & EFI_HII_DIRECT_TO_SCREEN)) return EFI_INVALID_PARAMETER;
  if (rowInfoArray != nullptr && rowInfoArraySize == nullptr) return EFI_INVALID_PARAMETER;
  // Bitmap and Screen share storage in the Image union; EFI_HII_DIRECT_TO_SCREEN decides which
  // member is meant, and so which one is checked.
  if (*blt != nullptr && !(flags & EFI_HII_DIRECT_TO_SCREEN) && (*blt)->Image.Bitmap == nullptr)
    return EFI_INVALID_PARAMETER;
  if (*blt != nullptr && (flags & EFI_HII_DIRECT_TO_SCREEN) && (*blt)->Image.Screen == nullptr)
    return EFI_INVALID_PARAMETER;

  const size_t length = Ucs2Length(string);
  const Colors colors = ColorsOf(stringInfo);
  size_t room = 0;
  // A start at or beyond the right edge gives 1 and not 0, since LayOut takes 0 as no limit and
  // would then not wrap at all.
  if (*blt != nullptr) room = (*blt)->Width > bltX ? (*blt)->Width - bltX : 1;
  Layout layout = LayOut(string, length, flags, room);

  EFI_IMAGE_OUTPUT *image = *blt;
  bool allocated = false;
  if (image == nullptr) {
    size_t width = 0;
    // No image was passed, so `room` was 0 and rows were not wrapped. The new image is sized to
    // the widest row plus the offsets, and the sum must fit the 16-bit Width and Height.
    for (const Row &row : layout.rows) width = std::max(width, row.width);
    size_t height = layout.rows.size() * kHostGlyphHeight;
    if (bltX + width > 0xFFFF || bltY + height > 0xFFFF) return EFI_INVALID_PARAMETER;
    image = static_cast<EFI_IMAGE_OUTPUT *>(PoolAllocate(sizeof(EFI_IMAGE_OUTPUT)));
    if (image == nullptr) return EFI_OUT_OF_RESOURCES;
    image->Width = static_cast<UINT16>(bltX + width);
    image->Height = static_cast<UINT16>(bltY + height);
    size_t pixels = static_cast<size_t>(image->Width) * image->Height;
    image->Image.Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(PoolAllocate(pixels * 4));
    if (image->Image.Bitmap == nullptr) {
      PoolFree(image);
      return EFI_OUT_OF_RESOURCES;
    }
    // The whole bitmap gets the background colour, including the margin left of bltX and above
    // bltY, so transparent text also has defined pixels beneath it.
    for (size_t i = 0; i < pixels; ++i) image->Image.Bitmap[i] = colors.back;
    allocated = true;
  }

  EFI_STATUS status = EFI_SUCCESS;
  if (flags & EFI_HII_DIRECT_TO_SCREEN) {
    // The part of the screen the text covers is read, drawn on, written back.
    EFI_GRAPHICS_OUTPUT_PROTOCOL *screen = image->Image.Screen;
    size_t width = image->Width > bltX ? image->Width - bltX : 0;
    size_t height = image->Height > bltY ? image->Height - bltY : 0;
    // The buffer is limited to the height of the rows, so the screen below the text is not
    // touched.
    height = std::min(height, layout.rows.size() * kHostGlyphHeight);
    if (width > 0 && height > 0) {
      std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> area(width * height, colors.back);
      // Opaque drawing skips the read: the buffer already holds the background colour, which then
      // covers the full width from bltX to the right edge of the image beside each row.
      if (flags & EFI_HII_OUT_FLAG_TRANSPARENT)
        status = screen->Blt(screen, area.data(), EfiBltVideoToBltBuffer, bltX, bltY, 0, 0, width, height, 0);
      if (!EFI_ERROR(status)) {
        // The buffer's origin corresponds to (bltX, bltY) on the screen, so the rows start at 0, 0
        // here. The bitmap branch below passes the offsets instead.
        DrawRows(layout, area.data(), width, height, 0, 0, flags, colors);
        status = screen->Blt(screen, area.data(), EfiBltBufferToVideo, 0, 0, bltX, bltY, width, height, 0);
      }
    }
  } else {
    DrawRows(layout, image->Image.Bitmap, image->Width, image->Height, bltX, bltY, flags, colors);
  }
  if (!EFI_ERROR(status)) status = ReturnRows(layout, rowInfoArray, rowInfoArraySize);
  // An image allocated here has not reached the caller yet, so it is freed on failure. A caller's
  // own image stays with the caller, along with what has been drawn on it.
  if (EFI_ERROR(status)) {
    if (allocated) {
      PoolFree(image->Image.Bitmap);
      PoolFree(image);
    }
    return status;
  }
  // The caller's array needs room for one UINTN per character of the string, without the
  // terminator.
  if (columnInfoArray != nullptr) memcpy(columnInfoArray, layout.columns.data(), length * sizeof(UINTN));
  *blt = image;
  return EFI_SUCCESS;
}

// The current platform language, "en-US" when it cannot be read.
std::string PlatformLanguage() {
  static const EFI_GUID kGlobalVariable =
      EFI_GUID_INIT(0x8BE4DF61, 0x93CA, 0x11D2, 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C);
  char value[64] = {};
  // The last byte is held back, so the zero-filled buffer stays terminated even if the variable
  // fills the rest. A value longer than 63 bytes makes the read fail and gives the default.
  UINTN size = sizeof(value) - 1;
  if (gRT == nullptr ||
      gRT->GetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(u"PlatformLang")),
                       const_cast<EFI_GUID *>(&kGlobalVariable), nullptr, &size, value) != EFI_SUCCESS ||
      size == 0)
    return "en-US";
  return std::string(value, strnlen(value, size));
}

// Resolves the id to text in the requested language, or the platform language when `language` is
// null, and leaves drawing and the remaining argument checks to StringToImage. `text` is local and
// is needed just until that call returns.
EFI_STATUS EFIAPI StringIdToImage(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS flags,
                                  EFI_HII_HANDLE packageList, EFI_STRING_ID stringId, const CHAR8 *language,
                                  const EFI_FONT_DISPLAY_INFO *stringInfo, EFI_IMAGE_OUTPUT **blt, UINTN bltX,
                                  UINTN bltY, EFI_HII_ROW_INFO **rowInfoArray, UINTN *rowInfoArraySize,
                                  UINTN *columnInfoArray) {
  if (blt == nullptr) return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(packageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  std::string lang = language != nullptr ? std::string(reinterpret_cast<const char *>(language)) : PlatformLanguage();
  std::u16string text;
  EFI_STATUS status = LookUpString(list, lang.c_str(), stringId, &text, nullptr);
  if (EFI_ERROR(status)) return status;
  return StringToImage(This, flags, reinterpret_cast<const CHAR16 *>(text.c_str()), stringInfo, blt, bltX, bltY,
                       rowInfoArray, rowInfoArraySize, columnInfoArray);
}

// An 8x19 (16x19 for a wide glyph) image of one character; a character
// without a glyph gets the replacement character's with
// EFI_WARN_UNKNOWN_GLYPH.
EFI_STATUS EFIAPI GetGlyph(const EFI_HII_FONT_PROTOCOL *, CHAR16 ch, const EFI_FONT_DISPLAY_INFO *stringInfo,
                           EFI_IMAGE_OUTPUT **blt, UINTN *baseline) {
  // The image is always allocated here, so the caller must pass a null *blt; a non-null one is
  // refused rather than overwritten.
  if (blt == nullptr || *blt != nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS result = EFI_SUCCESS;
  EFI_WIDE_GLYPH glyph{};
  if (!HostSystemGlyphRecord(ch, &glyph)) {
    // The missingGlyphFails setting in the shared state turns a missing glyph into EFI_NOT_FOUND.
    // Without a state the replacement glyph is used.
    const HiiState *state = State();
    if ((state != nullptr && state->missingGlyphFails) || !HostSystemGlyphRecord(kReplacementChar, &glyph))
      return EFI_NOT_FOUND;
    result = EFI_WARN_UNKNOWN_GLYPH;
  }
  const size_t width = GlyphWidth(glyph);
  auto *image = static_cast<EFI_IMAGE_OUTPUT *>(PoolAllocate(sizeof(EFI_IMAGE_OUTPUT)));
  if (image == nullptr) return EFI_OUT_OF_RESOURCES;
  image->Width = static_cast<UINT16>(width);
  image->Height = kHostGlyphHeight;
  image->Image.Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      PoolAllocate(width * kHostGlyphHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (image->Image.Bitmap == nullptr) {
    PoolFree(image);
    return EFI_OUT_OF_RESOURCES;
  }
  // The bitmap is exactly the size of the glyph and the drawing is opaque, so each pixel gets
  // written and no fill is needed first.
  DrawGlyph(image->Image.Bitmap, width, kHostGlyphHeight, 0, 0, glyph, ColorsOf(stringInfo), false);
  *blt = image;
  if (baseline != nullptr) *baseline = kHostGlyphBaseline;
  return result;
}

// True when the requested font, size and style can be served by the system
// font under the request's mask.
bool SystemFontMatches(const EFI_FONT_DISPLAY_INFO *in) {
  // Name, size and style are tested separately, and each passes through a mask bit or an exact
  // match. A request for size 12 with no size bits fails, while the same request with
  // EFI_FONT_INFO_RESIZE passes, although the size reported back stays 19.
  if (in == nullptr) return true;
  const EFI_FONT_INFO_MASK mask = in->FontInfoMask;
  bool name = (mask & (EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_ANY_FONT)) != 0 ||
              std::u16string(reinterpret_cast<const char16_t *>(in->FontInfo.FontName)) == kSystemFontName;
  bool size = (mask & (EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_ANY_SIZE | EFI_FONT_INFO_RESIZE)) != 0 ||
              in->FontInfo.FontSize == kHostGlyphHeight;
  bool style = (mask & (EFI_FONT_INFO_SYS_STYLE | EFI_FONT_INFO_ANY_STYLE | EFI_FONT_INFO_RESTYLE)) != 0 ||
               in->FontInfo.FontStyle == EFI_HII_FONT_STYLE_NORMAL;
  return name && size && style;
}

// Fonts matching the request, one per call; the handle walks them (there is
// only the system font).
EFI_STATUS EFIAPI GetFontInfo(const EFI_HII_FONT_PROTOCOL *, EFI_FONT_HANDLE *fontHandle,
                              const EFI_FONT_DISPLAY_INFO *stringInfoIn, EFI_FONT_DISPLAY_INFO **stringInfoOut,
                              const CHAR16 *string) {
  // A null handle starts the walk and yields the system font. Passing the returned handle back
  // ends it with EFI_NOT_FOUND and resets the handle to null, so a caller can loop until the
  // error.
  const bool resumed = fontHandle != nullptr && *fontHandle != nullptr;
  if (resumed && *fontHandle != &gSystemFontHandle) return EFI_INVALID_PARAMETER;
  bool found = !resumed && SystemFontMatches(stringInfoIn);
  // Each printing character of `string` must have a glyph of its own here; the replacement glyph
  // does not count.
  if (found && string != nullptr)
    for (const CHAR16 *p = string; *p != 0 && found; ++p) found = IsNonPrinting(*p) || HostSystemGlyphCells(*p) != 0;
  if (!found) {
    if (fontHandle != nullptr) *fontHandle = nullptr;
    return EFI_NOT_FOUND;
  }
  if (stringInfoOut != nullptr) {
    // The name is copied with its terminator into the array at the end of the structure, so its 14
    // bytes are added to the structure size.
    size_t size = sizeof(EFI_FONT_DISPLAY_INFO) + sizeof(kSystemFontName);
    auto *out = static_cast<EFI_FONT_DISPLAY_INFO *>(PoolAllocate(size));
    if (out == nullptr) return EFI_OUT_OF_RESOURCES;
    Colors colors = ColorsOf(stringInfoIn);
    out->ForegroundColor = colors.fore;
    out->BackgroundColor = colors.back;
    out->FontInfoMask = stringInfoIn != nullptr ? stringInfoIn->FontInfoMask : 0;
    out->FontInfo.FontStyle = EFI_HII_FONT_STYLE_NORMAL;
    out->FontInfo.FontSize = kHostGlyphHeight;
    memcpy(out->FontInfo.FontName, kSystemFontName, sizeof(kSystemFontName));
    *stringInfoOut = out;
  }
  if (fontHandle != nullptr) *fontHandle = &gSystemFontHandle;
  return EFI_SUCCESS;
}

}  // namespace

EFI_HII_FONT_PROTOCOL *FontProtocol() {
  // One shared table that lives as long as the program. The initialisers are positional and must
  // keep the order of the protocol's members.
  static EFI_HII_FONT_PROTOCOL protocol = {StringToImage, StringIdToImage, GetGlyph, GetFontInfo};
  return &protocol;
}

}  // namespace host_hii

// Binary search, so the table must stay sorted by `code` in ascending order; an entry out of order
// could be missed. The result points into the table itself and must not be freed.
const uint8_t *HostSystemGlyph(CHAR16 ch) {
  const HostSystemFontGlyph *begin = kHostSystemFontGlyphs;
  const HostSystemFontGlyph *end = kHostSystemFontGlyphs + kHostSystemFontGlyphCount;
  const HostSystemFontGlyph *it =
      std::lower_bound(begin, end, ch, [](const HostSystemFontGlyph &g, CHAR16 code) { return g.code < code; });
  return it != end && it->code == ch ? it->rows : nullptr;
}

// Index of a character's wide glyph, or the count when it has none.
static size_t WideGlyphIndex(CHAR16 ch) {
  // The code table must be ascending for the search. The position found also selects the bitmap in
  // kHostSystemWideGlyphBits, so both tables have to keep the same order.
  const uint16_t *begin = kHostSystemWideGlyphCodes;
  const uint16_t *end = kHostSystemWideGlyphCodes + kHostSystemWideGlyphCount;
  const uint16_t *it = std::lower_bound(begin, end, static_cast<uint16_t>(ch));
  return it != end && *it == ch ? static_cast<size_t>(it - begin) : kHostSystemWideGlyphCount;
}

// Builds a full glyph record from either table, so drawing code need not know where a glyph came
// from. The narrow table wins if a character is in both. On false, *glyph is left untouched.
bool HostSystemGlyphRecord(CHAR16 ch, EFI_WIDE_GLYPH *glyph) {
  if (glyph == nullptr) return false;
  if (const uint8_t *rows = HostSystemGlyph(ch)) {
    *glyph = EFI_WIDE_GLYPH{};
    glyph->UnicodeWeight = ch;
    memcpy(glyph->GlyphCol1, rows, kHostGlyphHeight);
    return true;
  }
  size_t index = WideGlyphIndex(ch);
  if (index == kHostSystemWideGlyphCount) return false;
  *glyph = EFI_WIDE_GLYPH{};
  glyph->UnicodeWeight = ch;
  glyph->Attributes = EFI_GLYPH_WIDE;
  // Each wide glyph takes two runs of 19 bytes, left column first. Index 3 starts at byte 3 * 2 *
  // 19 = 114, and its right column at 133.
  const uint8_t *bits = kHostSystemWideGlyphBits + index * 2 * kHostGlyphHeight;
  memcpy(glyph->GlyphCol1, bits, kHostGlyphHeight);
  memcpy(glyph->GlyphCol2, bits + kHostGlyphHeight, kHostGlyphHeight);
  return true;
}

// Gives 1 for a narrow glyph, 2 for a wide one and 0 for none. It checks the tables in the same
// order as HostSystemGlyphRecord, so the two agree on a character's width.
uint32_t HostSystemGlyphCells(CHAR16 ch) {
  if (HostSystemGlyph(ch) != nullptr) return 1;
  return WideGlyphIndex(ch) != kHostSystemWideGlyphCount ? 2 : 0;
}
