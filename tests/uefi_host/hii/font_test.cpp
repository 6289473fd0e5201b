// The system font: glyph images, strings drawn into bitmaps with the output
// flags, row and column information, drawing onto a Graphics Output, and
// font information.
#include "hii_fixture.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/hii_font.h"

namespace {

// Checks the font protocol against the host's own glyph rows, pixel by pixel. SetUp supplies the
// protocol and a display info with two fixed colours; the drawing tests call the protocol and pass
// the resulting bitmap to CellShows or GlyphShows. Images and row arrays that the font allocates
// go back to the pool inside the test, because the fixture's TearDown expects no leak at stop. The
// Graphics Output test must set gScreen before it draws, since ScreenBlt reaches the frame through
// it.
class FontTest : public HiiFixture {
 protected:
  // The base set-up starts the firmware and installs the HII services, so it has to run before the
  // font protocol is fetched. Fields of info other than the colours stay zero.
  void SetUp() override {
    HiiFixture::SetUp();
    font = HostHiiFont();
    info.ForegroundColor = kFore;
    info.BackgroundColor = kBack;
  }

  // True when the cell at (x0, y0) of `bitmap` shows the glyph of `ch`.
  static bool CellShows(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap, size_t width, size_t x0, size_t y0, CHAR16 ch,
                        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &back) {
    const uint8_t *rows = HostSystemGlyph(ch);
    // A missing glyph counts as a mismatch, so a blank cell cannot pass for a character the font
    // lacks.
    if (rows == nullptr) return false;
    for (size_t y = 0; y < kHostGlyphHeight; ++y)
      for (size_t x = 0; x < kHostGlyphWidth; ++x) {
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &p = bitmap[(y0 + y) * width + x0 + x];
        // The top bit of a row byte is the leftmost pixel: 0x18 lights x = 3 and x = 4.
        bool on = (rows[y] & (0x80 >> x)) != 0;
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &want = on ? kFore : back;
        // The Reserved byte is left out of the comparison.
        if (p.Blue != want.Blue || p.Green != want.Green || p.Red != want.Red) return false;
      }
    return true;
  }

  // Members are in the order blue, green, red, reserved. The two colours differ in all three
  // channels, so swapped or mixed channels show up as a mismatch.
  static constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kFore = {0x10, 0x20, 0xF0, 0};
  static constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kBack = {0x40, 0x00, 0x00, 0};
  EFI_HII_FONT_PROTOCOL *font = nullptr;
  EFI_FONT_DISPLAY_INFO info = {};
};

// Changes the pointer type only; nothing is copied, so the text must live as long as the result is
// used. The tests pass literals.
const CHAR16 *W(const char16_t *text) { return reinterpret_cast<const CHAR16 *>(text); }

TEST_F(FontTest, TheFontIsNarrowAndHasTheCharactersTheSetupShows) {
  // One or more samples from ASCII, Latin-1, Cyrillic, box drawing and arrows, plus U+FFFD, which
  // GetGlyph falls back on for a character without a glyph.
  for (CHAR16 ch : {u'A', u'z', u'0', u'~', u'\u00e9', u'\u0416', u'\u2500', u'\u2191', u'\uFFFD'})
    EXPECT_NE(HostSystemGlyph(ch), nullptr) << static_cast<unsigned>(ch);
  const uint8_t *space = HostSystemGlyph(u' ');
  ASSERT_NE(space, nullptr);
  for (size_t y = 0; y < kHostGlyphHeight; ++y) EXPECT_EQ(space[y], 0);
  const uint8_t *bar = HostSystemGlyph(u'|');
  int lit = 0;
  // Counts rows with at least one lit pixel, not pixels: a stroke two pixels wide still adds one a
  // row.
  for (size_t y = 0; y < kHostGlyphHeight; ++y) lit += bar[y] != 0;
  EXPECT_GE(lit, 12);  // a tall stroke, not an empty cell
}

TEST_F(FontTest, GetGlyphGivesAnEightByNineteenImage) {
  EFI_IMAGE_OUTPUT *image = nullptr;
  UINTN baseline = 0;
  // With image null on entry the font allocates both the structure and its bitmap. The bitmap is
  // freed first because its address is held in the structure.
  ASSERT_EQ(font->GetGlyph(font, u'A', &info, &image, &baseline), EFI_SUCCESS);
  EXPECT_EQ(image->Width, 8);
  EXPECT_EQ(image->Height, 19);
  EXPECT_EQ(baseline, kHostGlyphBaseline);
  EXPECT_TRUE(CellShows(image->Image.Bitmap, 8, 0, 0, u'A', kBack));
  gBS->FreePool(image->Image.Bitmap);
  gBS->FreePool(image);

  // A private-use character has no glyph: the replacement character's.
  image = nullptr;
  // The status is a warning, not an error: an image is still produced and must be freed like any
  // other. image has to be null again before the call, as the last check of this test shows.
  ASSERT_EQ(font->GetGlyph(font, 0xE000, &info, &image, nullptr), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(image->Width, 8);
  EXPECT_TRUE(CellShows(image->Image.Bitmap, 8, 0, 0, 0xFFFD, kBack));
  gBS->FreePool(image->Image.Bitmap);
  gBS->FreePool(image);
  EXPECT_EQ(font->GetGlyph(font, u'A', &info, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(font->GetGlyph(font, u'A', &info, &image, nullptr), EFI_INVALID_PARAMETER);  // *Blt not null
}

// True when `bitmap` shows the glyph record of `ch` (one or two cells) at (x0, y0).
bool GlyphShows(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap, size_t width, size_t x0, CHAR16 ch,
                const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &fore, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &back) {
  // Works from the full glyph record, where CellShows reads plain rows, so it covers both narrow
  // and wide characters. A character without a record fails.
  EFI_WIDE_GLYPH glyph;
  if (!HostSystemGlyphRecord(ch, &glyph)) return false;
  const size_t cells = (glyph.Attributes & EFI_GLYPH_WIDE) ? 2 : 1;
  for (size_t y = 0; y < kHostGlyphHeight; ++y)
    for (size_t x = 0; x < cells * 8; ++x) {
      // Pixels 0 to 7 come from the first column and 8 to 15 from the second. For x = 11 the test
      // is GlyphCol2[y] & 0x10, as 0x80 >> 3 is 0x10.
      const uint8_t row = x < 8 ? glyph.GlyphCol1[y] : glyph.GlyphCol2[y];
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &want = (row & (0x80 >> (x % 8))) ? fore : back;
      // The glyph is expected at the top row of the bitmap; only x0 moves it.
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &p = bitmap[y * width + x0 + x];
      if (p.Blue != want.Blue || p.Green != want.Green || p.Red != want.Red) return false;
    }
  return true;
}

// Chinese, Japanese and Korean characters have two-cell glyphs, flagged
// EFI_GLYPH_WIDE; Latin, Cyrillic and drawing characters stay narrow.
TEST_F(FontTest, CjkCharactersHaveWideGlyphs) {
  // cells is the expected width in cells of 8 pixels, with 0 for a character that must have no
  // record at all.
  const struct {
    CHAR16 ch;
    uint32_t cells;
  } kCases[] = {{u'A', 1}, {u'\u0416', 1}, {u'\u2500', 1}, {u'\u00B0', 1},  // Latin, Cyrillic, box, degree
                {u'\u4E2D', 2}, {u'\u9AD4', 2},                           // Han, traditional and simplified
                {u'\u3042', 2}, {u'\u30AB', 2}, {u'\u30FC', 2},            // hiragana, katakana, long vowel
                {u'\uD55C', 2}, {u'\u3131', 2},                           // Hangul syllable and jamo
                {u'\uFF1A', 2}, {u'\u3002', 2},                           // full-width colon, ideographic stop
                {0xE000, 0}};                                            // private use: no glyph
  for (const auto &c : kCases) {
    EXPECT_EQ(HostSystemGlyphCells(c.ch), c.cells) << std::hex << static_cast<unsigned>(c.ch);
    EFI_WIDE_GLYPH glyph{};
    EXPECT_EQ(HostSystemGlyphRecord(c.ch, &glyph), c.cells != 0);
    // Without a record there are no glyph fields to check.
    if (c.cells == 0) continue;
    EXPECT_EQ(glyph.UnicodeWeight, c.ch);
    EXPECT_EQ((glyph.Attributes & EFI_GLYPH_WIDE) != 0, c.cells == 2);
    int lit = 0;
    // Both columns count, so a row is lit when either half has a pixel; a glyph that exists but is
    // blank fails.
    for (size_t y = 0; y < kHostGlyphHeight; ++y) lit += glyph.GlyphCol1[y] != 0 || glyph.GlyphCol2[y] != 0;
    EXPECT_GT(lit, 0) << std::hex << static_cast<unsigned>(c.ch);
  }

  EFI_IMAGE_OUTPUT *image = nullptr;
  // A wide glyph is two cells of 8 pixels, hence the width of 16; the height is that of a narrow
  // one.
  ASSERT_EQ(font->GetGlyph(font, 0x4E2D, &info, &image, nullptr), EFI_SUCCESS);
  EXPECT_EQ(image->Width, 16);
  EXPECT_EQ(image->Height, 19);
  EXPECT_TRUE(GlyphShows(image->Image.Bitmap, 16, 0, 0x4E2D, kFore, kBack));
  gBS->FreePool(image->Image.Bitmap);
  gBS->FreePool(image);

  // A line mixing both: each character where the widths before it end.
  image = nullptr;
  UINTN columns[3];
  // columns receives the x offset of each character, so it needs one entry for each of the three:
  // 0 for the first, 0 + 8 = 8 for the wide one, 8 + 16 = 24 for the last, and 24 + 8 = 32 as the
  // image width.
  ASSERT_EQ(font->StringToImage(font, 0, W(u"a\uD55Cb"), &info, &image, 0, 0, nullptr, nullptr, columns), EFI_SUCCESS);
  EXPECT_EQ(image->Width, 32);
  EXPECT_EQ(columns[0], 0u);
  EXPECT_EQ(columns[1], 8u);
  EXPECT_EQ(columns[2], 24u);
  EXPECT_TRUE(GlyphShows(image->Image.Bitmap, 32, 8, 0xD55C, kFore, kBack));
  EXPECT_TRUE(GlyphShows(image->Image.Bitmap, 32, 24, u'b', kFore, kBack));
  gBS->FreePool(image->Image.Bitmap);
  gBS->FreePool(image);
}

TEST_F(FontTest, StringIntoAFontAllocatedImageThenIntoTheCallersOwn) {
  // As the setup engine renders a line: font-allocated first, for the size.
  EFI_IMAGE_OUTPUT *image = nullptr;
  EFI_HII_ROW_INFO *rows = nullptr;
  UINTN rowCount = 0;
  UINTN columns[3];
  // Both image and rows are null here, so the font allocates them and sizes the image to the text:
  // three narrow characters give 3 * 8 = 24 by 19 pixels.
  ASSERT_EQ(font->StringToImage(font, EFI_HII_OUT_FLAG_WRAP, W(u"Ab|"), &info, &image, 0, 0, &rows, &rowCount,
                                columns),
            EFI_SUCCESS);
  // Stops the test on a wrong count, since rows[0] is read next.
  ASSERT_EQ(rowCount, 1u);
  EXPECT_EQ(rows[0].LineWidth, 24u);
  EXPECT_EQ(rows[0].LineHeight, 19u);
  EXPECT_EQ(rows[0].StartIndex, 0u);
  // EndIndex is inclusive: it names the last character of the row, not the one after it.
  EXPECT_EQ(rows[0].EndIndex, 2u);
  EXPECT_EQ(image->Width, 24);
  EXPECT_EQ(image->Height, 19);
  EXPECT_EQ(columns[0], 0u);
  EXPECT_EQ(columns[2], 16u);
  EXPECT_TRUE(CellShows(image->Image.Bitmap, 24, 0, 0, u'A', kBack));
  EXPECT_TRUE(CellShows(image->Image.Bitmap, 24, 8, 0, u'b', kBack));
  gBS->FreePool(image->Image.Bitmap);
  gBS->FreePool(image);
  gBS->FreePool(rows);

  // The fill value differs from both text colours, so a pixel the font should have left alone can
  // be recognised.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(40 * 30, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 2, 3, 0});
  EFI_IMAGE_OUTPUT own = {40, 30, {pixels.data()}};
  EFI_IMAGE_OUTPUT *target = &own;
  // Drawing starts at (4, 5), so the two cells cover x 4 to 19 and y 5 to 23 of the 40 by 30
  // bitmap, and the second character begins at x = 12.
  ASSERT_EQ(font->StringToImage(font, 0, W(u"Ab"), &info, &target, 4, 5, nullptr, nullptr, nullptr), EFI_SUCCESS);
  // A supplied image is drawn into, not replaced, so there is nothing to free here.
  EXPECT_EQ(target, &own);
  EXPECT_TRUE(CellShows(pixels.data(), 40, 4, 5, u'A', kBack));
  EXPECT_TRUE(CellShows(pixels.data(), 40, 12, 5, u'b', kBack));
  EXPECT_EQ(pixels[0].Blue, 1);  // outside the text: untouched
  // The bottom right pixel, (39, 29).
  EXPECT_EQ(pixels[29 * 40 + 39].Blue, 1);
}

TEST_F(FontTest, TransparentDrawingKeepsTheBackground) {
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL old = {7, 7, 7, 0};
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(8 * 19, old);
  EFI_IMAGE_OUTPUT own = {8, 19, {pixels.data()}};
  EFI_IMAGE_OUTPUT *target = &own;
  ASSERT_EQ(font->StringToImage(font, EFI_HII_OUT_FLAG_TRANSPARENT, W(u"A"), &info, &target, 0, 0, nullptr, nullptr,
                                nullptr),
            EFI_SUCCESS);
  // The old colour is passed as the background: unlit pixels must still hold 7, 7, 7 and not
  // kBack.
  EXPECT_TRUE(CellShows(pixels.data(), 8, 0, 0, u'A', old));
}

TEST_F(FontTest, LineBreaksWrapAndClipping) {
  EFI_HII_ROW_INFO *rows = nullptr;
  UINTN rowCount = 0;
  EFI_IMAGE_OUTPUT *image = nullptr;
  // A line break starts a new row, unless told to ignore it.
  ASSERT_EQ(font->StringToImage(font, 0, W(u"ab\r\ncde"), &info, &image, 0, 0, &rows, &rowCount, nullptr),
            EFI_SUCCESS);
  // CR and LF together make one break. The characters sit at a 0, b 1, CR 2, LF 3, c 4, so the
  // second row starts at index 4, and neither control character adds to the width of the first row
  // (2 * 8 = 16).
  ASSERT_EQ(rowCount, 2u);
  EXPECT_EQ(rows[0].LineWidth, 16u);
  EXPECT_EQ(rows[1].StartIndex, 4u);
  EXPECT_EQ(rows[1].LineWidth, 24u);
  // Two rows of 19 pixels.
  EXPECT_EQ(image->Height, 38);
  EXPECT_TRUE(CellShows(image->Image.Bitmap, image->Width, 0, 19, u'c', kBack));
  gBS->FreePool(image->Image.Bitmap);
  gBS->FreePool(image);
  gBS->FreePool(rows);

  // Wrapping in a 40-pixel image breaks after the last space that fits.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(40 * 60);
  // Five cells fit in 40 pixels, but the text needs 7 * 8 = 56. The fifth cell falls inside the
  // second word, so the break goes back to the space at index 2, which stays on the first row; the
  // second row starts at 3 and takes 32 pixels.
  EFI_IMAGE_OUTPUT own = {40, 60, {pixels.data()}};
  EFI_IMAGE_OUTPUT *target = &own;
  ASSERT_EQ(font->StringToImage(font, EFI_HII_OUT_FLAG_WRAP, W(u"ab cdef"), &info, &target, 0, 0, &rows, &rowCount,
                                nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(rowCount, 2u);
  EXPECT_EQ(rows[0].EndIndex, 2u);
  EXPECT_EQ(rows[1].StartIndex, 3u);
  EXPECT_TRUE(CellShows(pixels.data(), 40, 0, 19, u'c', kBack));
  // Only the row array came from the pool; the bitmap belongs to the vector.
  gBS->FreePool(rows);

  // CLIP_CLEAN_X leaves out the character that would be cut at the right.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> narrow(12 * 19, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{9, 9, 9, 0});
  // The first character fills x 0 to 7. The second would need 8 to 15 and the image ends at 11, so
  // it is dropped whole and x 8 to 11 keep the fill value 9.
  EFI_IMAGE_OUTPUT small = {12, 19, {narrow.data()}};
  target = &small;
  ASSERT_EQ(font->StringToImage(font, EFI_HII_OUT_FLAG_CLIP | EFI_HII_OUT_FLAG_CLIP_CLEAN_X, W(u"AW"), &info, &target,
                                0, 0, nullptr, nullptr, nullptr),
            EFI_SUCCESS);
  for (size_t y = 0; y < 19; ++y)
    for (size_t x = 8; x < 12; ++x) EXPECT_EQ(narrow[y * 12 + x].Blue, 9);

  // Characters without a glyph: the replacement character, or nothing.
  image = nullptr;
  ASSERT_EQ(font->StringToImage(font, EFI_HII_IGNORE_IF_NO_GLYPH, W(u"a\uE000b"), &info, &image, 0, 0, nullptr,
                                nullptr, nullptr),
            EFI_SUCCESS);
  // Two cells: the middle character takes no space. A replacement character would have made it 24.
  EXPECT_EQ(image->Width, 16);
  gBS->FreePool(image->Image.Bitmap);
  gBS->FreePool(image);

  // CLIP_CLEAN_X comes here with WRAP and without CLIP, a combination the font must refuse.
  EXPECT_EQ(font->StringToImage(font, EFI_HII_OUT_FLAG_WRAP | EFI_HII_OUT_FLAG_CLIP_CLEAN_X, W(u"a"), &info, &target,
                                0, 0, nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  image = nullptr;
  // Drawing to the screen needs an output that names the screen, so a null image cannot be filled
  // in by allocation as it is for a bitmap.
  EXPECT_EQ(font->StringToImage(font, EFI_HII_DIRECT_TO_SCREEN, W(u"a"), &info, &image, 0, 0, nullptr, nullptr,
                                nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(font->StringToImage(font, 0, nullptr, &info, &image, 0, 0, nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

// A Graphics Output over a host frame buffer, enough for the font's Blt calls.
struct FakeScreen {
  EFI_GRAPHICS_OUTPUT_PROTOCOL gop;
  // The frame is sized with the same two numbers written out again; change them together or the
  // bounds checks in ScreenBlt no longer match the buffer.
  size_t width = 64, height = 40;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> frame = std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>(64 * 40);
};

// The screen that ScreenBlt works on. Blt takes no context argument, so a test points this at its
// own screen before the font draws.
FakeScreen *gScreen = nullptr;

// Copies a rectangle between the caller's buffer and the frame, one pixel at a time. Bounds are
// checked for each pixel, so a call that fails part way leaves the earlier pixels written. An
// empty rectangle succeeds without touching anything.
EFI_STATUS EFIAPI ScreenBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer,
                            EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy, UINTN dx, UINTN dy, UINTN w,
                            UINTN h, UINTN delta) {
  if (This != &gScreen->gop) return EFI_INVALID_PARAMETER;
  FakeScreen *screen = gScreen;
  // delta is the length of a buffer row in bytes and a pixel has 4, so 256 means 64 pixels. Zero
  // means the rows are packed, w pixels each.
  size_t stride = delta == 0 ? w : delta / 4;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      // The source coordinates refer to the buffer and the destination to the screen; in the other
      // direction they swap roles.
      if (op == EfiBltBufferToVideo) {
        if (dx + x >= screen->width || dy + y >= screen->height) return EFI_INVALID_PARAMETER;
        screen->frame[(dy + y) * screen->width + dx + x] = buffer[(sy + y) * stride + sx + x];
      } else if (op == EfiBltVideoToBltBuffer) {
        if (sx + x >= screen->width || sy + y >= screen->height) return EFI_INVALID_PARAMETER;
        buffer[(dy + y) * stride + dx + x] = screen->frame[(sy + y) * screen->width + sx + x];
      } else {
        // Fills and screen-to-screen copies are not provided.
        return EFI_UNSUPPORTED;
      }
    }
  return EFI_SUCCESS;
}

TEST_F(FontTest, DirectToScreenDrawsOntoTheGraphicsOutput) {
  FakeScreen screen;
  // Blt is the one member filled in; the rest of the protocol structure is not set up.
  screen.gop.Blt = ScreenBlt;
  gScreen = &screen;
  for (auto &p : screen.frame) p = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{5, 5, 5, 0};
  EFI_IMAGE_OUTPUT out = {64, 40, {nullptr}};
  // Image is a union whose first member is the bitmap pointer, so the screen is stored separately
  // after the initializer.
  out.Image.Screen = &screen.gop;
  EFI_IMAGE_OUTPUT *target = &out;
  ASSERT_EQ(font->StringToImage(font, EFI_HII_DIRECT_TO_SCREEN | EFI_HII_OUT_FLAG_TRANSPARENT, W(u"Hi"), &info,
                                &target, 10, 3, nullptr, nullptr, nullptr),
            EFI_SUCCESS);
  // Drawing is transparent, so unlit pixels must keep the screen's 5, 5, 5. The second character
  // follows at 10 + 8 = 18.
  EXPECT_TRUE(CellShows(screen.frame.data(), 64, 10, 3, u'H', EFI_GRAPHICS_OUTPUT_BLT_PIXEL{5, 5, 5, 0}));
  EXPECT_TRUE(CellShows(screen.frame.data(), 64, 18, 3, u'i', EFI_GRAPHICS_OUTPUT_BLT_PIXEL{5, 5, 5, 0}));
}

TEST_F(FontTest, StringIdToImageDrawsTheStringOfThePackage) {
  // String ids count from 1, so the only text of this package has id 1.
  EFI_HII_HANDLE h = Add(MakeList(TestGuid(1), {MakeStringPackage("en-US", Ucs2Blocks({u"Ok"}))}));
  EFI_IMAGE_OUTPUT *image = nullptr;
  ASSERT_EQ(font->StringIdToImage(font, 0, h, 1, reinterpret_cast<const CHAR8 *>("en-US"), &info, &image, 0, 0,
                                  nullptr, nullptr, nullptr),
            EFI_SUCCESS);
  EXPECT_TRUE(CellShows(image->Image.Bitmap, image->Width, 8, 0, u'k', kBack));
  gBS->FreePool(image->Image.Bitmap);
  gBS->FreePool(image);
  image = nullptr;
  // Id 5 lies past the single string. image is null again, so nothing is left to free after the
  // failure.
  EXPECT_EQ(font->StringIdToImage(font, 0, h, 5, nullptr, &info, &image, 0, 0, nullptr, nullptr, nullptr),
            EFI_NOT_FOUND);
}

TEST_F(FontTest, FontInfoDescribesTheSystemFont) {
  EFI_FONT_HANDLE handle = nullptr;
  EFI_FONT_DISPLAY_INFO *out = nullptr;
  // A null handle starts the search at the first font; on success it is replaced by that font's
  // handle, which the next call continues from.
  ASSERT_EQ(font->GetFontInfo(font, &handle, nullptr, &out, W(u"Setup")), EFI_SUCCESS);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(out->FontInfo.FontSize, 19);
  EXPECT_EQ(out->FontInfo.FontStyle, EFI_HII_FONT_STYLE_NORMAL);
  gBS->FreePool(out);
  // There is no second font.
  EXPECT_EQ(font->GetFontInfo(font, &handle, nullptr, nullptr, nullptr), EFI_NOT_FOUND);
  // The handle is reset when the search runs out, so the next call starts from the beginning
  // again.
  EXPECT_EQ(handle, nullptr);
  // A string the font cannot show, or a size it does not have, finds nothing.
  EXPECT_EQ(font->GetFontInfo(font, &handle, nullptr, nullptr, W(u"\uE000")), EFI_NOT_FOUND);
  EFI_FONT_DISPLAY_INFO big = info;
  // ANY_FONT lifts the match on the name but not on the size, so 30 against the font's 19 fails.
  // Adding ANY_SIZE below makes the same request succeed.
  big.FontInfo.FontSize = 30;
  big.FontInfoMask = EFI_FONT_INFO_ANY_FONT;
  EXPECT_EQ(font->GetFontInfo(font, &handle, &big, nullptr, nullptr), EFI_NOT_FOUND);
  big.FontInfoMask |= EFI_FONT_INFO_ANY_SIZE;
  EXPECT_EQ(font->GetFontInfo(font, &handle, &big, nullptr, nullptr), EFI_SUCCESS);
}

}  // namespace
