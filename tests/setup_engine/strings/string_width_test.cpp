// String widths from the host HII font (8-pixel narrow and 16-pixel wide
// glyphs): the engine's pixel unit, columns, the widest line, and a string
// drawn into an image.
#include "strings_fixture.h"
#include "uefi_host/hii/hii_fixture.h"

namespace {

TEST_F(StringsTest, PixelWidthCountsNineteenUnitsANarrowCell) {
  const struct {
    const char16_t *text;
    UINT64 width;
  } kCases[] = {
      {u"abcdefgh", 152},     // eight 8-pixel glyphs
      {u"", 0},
      {u"a", 19},
      {u"中文", 76},           // two wide glyphs, two cells each
      {u"設定 a", 19 * 6},
      {u"한국어", 19 * 6},
      {u"Русский", 19 * 7},
      {u"a\uE000", 38},      // no glyph: the replacement character's width, with the warning
  };
  for (const auto &c : kCases) EXPECT_EQ(GetStringPixelWidth(c.text), c.width) << c.width;
  EXPECT_EQ(GetStringPixelWidth(nullptr), 0u);
  // Measured once, the cache answers again with the same width.
  EXPECT_EQ(GetStringPixelWidth(u"中文"), 76u);
}

class ColumnsTest : public StringsTest {
 protected:
  void SetUp() override {
    StringsTest::SetUp();
    handle_ = RegisterList(
        MakeList(TestGuid(7), {MakeStringPackage("en-US", Ucs2Blocks({u"ab\r\nabcd", u"abcdef", u"日本\r\nx\r\n", u"a\rb\nc"}))}));
  }
  UINT64 Handle() const { return reinterpret_cast<UINT64>(handle_); }
  EFI_HII_HANDLE handle_ = nullptr;
};

TEST_F(ColumnsTest, ColumnsOfAStringAndOfItsWidestLine) {
  const struct {
    UINT16 id;
    UINT64 columns, widestLine;
  } kCases[] = {
      {1, 8, 4},  // "ab", CR LF (each a replacement glyph's cell), "abcd"
      {2, 6, 6},  // no CR LF: both agree
      {3, 9, 4},  // a wide line, then a narrow one, then an empty one
      {4, 5, 5},  // a CR or LF alone does not split
      {9, 0, 0},  // no such string
      {0xFFFF, 0, 0},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(GetHiiStringColumns(Handle(), c.id), c.columns) << c.id;
    EXPECT_EQ(GetHiiStringMaxLineColumns(Handle(), c.id), c.widestLine) << c.id;
  }
}

TEST_F(StringsTest, RenderStringImageDrawsOneLineInTheGivenColours) {
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL fore = {0x10, 0x20, 0x30, 0};
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL back = {0xF0, 0xE0, 0xD0, 0};
  UINT64 width = 0, lineWidth = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap = nullptr;
  ASSERT_EQ(RenderStringImage(u"H中", fore, back, &width, &bitmap, &lineWidth), EFI_SUCCESS);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(width, 24u);
  EXPECT_EQ(lineWidth, 24u);
  size_t foreground = 0, background = 0;
  for (size_t i = 0; i < 24 * kHostGlyphHeight; ++i) {
    if (memcmp(&bitmap[i], &fore, sizeof(fore)) == 0) ++foreground;
    if (memcmp(&bitmap[i], &back, sizeof(back)) == 0) ++background;
  }
  EXPECT_GT(foreground, 0u);
  EXPECT_EQ(foreground + background, 24u * kHostGlyphHeight);
  gBS->FreePool(bitmap);
  EXPECT_EQ(RenderStringImage(nullptr, fore, back, &width, &bitmap, &lineWidth), EFI_INVALID_PARAMETER);
}

}  // namespace
