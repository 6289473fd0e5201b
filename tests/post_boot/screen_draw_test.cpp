// Drawing into the screen buffer, read back as cells from the console after
// a flush: colour sequences, alignment, wrapping, boxes, frames, shadows and
// wide characters, at 80x25, 100x31 and a console mode beyond the buffer.
#include "engine_utility.h"
#include "text_ui_fixture.h"

namespace {

using Lines = std::vector<std::string>;

TEST_F(TextUiTest, ColourSequencesSetTheAttributeOfWhatFollows) {
  const struct {
    const char16_t *text;
    UINT8 attribute;
    const char *shown;
    UINT8 expected;
  } kCases[] = {
      {u"\x1b[1;33;44mAB", 0x07, "AB", 0x1E},  // bright yellow on blue
      {u"\x1b[44mAB", 0x07, "AB", 0x17},       // a single number is a background
      {u"\x1b[0;31;40mAB", 0x1F, "AB", 0x04},  // plain red on black
      {u"\x1b[mAB", 0x1F, "AB", 0x1F},         // changes nothing
      {u"\x1b[1;33;44;4mAB", 0x07, "\x1b[1;33;44;4mAB", 0x07},  // "m" too late: drawn as text
      {u"\x1b[1xAB", 0x07, "\x1b[1xAB", 0x07},
  };
  UINTN row = 0;
  for (const auto &c : kCases) {
    DrawString(0, row, c.text, c.attribute);
    std::u16string stored;
    for (UINTN i = 0; i < 20 && gScreenBuffer->Chars[row * 80 + i] != u' '; i++) {
      stored += gScreenBuffer->Chars[row * 80 + i];
    }
    EXPECT_EQ(Utf8(stored), c.shown) << row;
    EXPECT_EQ(gScreenBuffer->Attributes[row * 80 + stored.size() - 1], c.expected) << row;
    row++;
  }
  // The glyph markers are never stored.
  DrawString(0, row, u"\xFFF1中\xFFF0" u"a", 0);
  EXPECT_EQ(gScreenBuffer->Chars[row * 80], u'中');
  EXPECT_EQ(gScreenBuffer->Chars[row * 80 + 2], u'a');
}

TEST_F(TextUiTest, ParseAnsiColorEscapeGivesTheIndexOfTheClosingM) {
  UINT8 intensity, foreground, background;
  EXPECT_EQ(ParseAnsiColorEscape(u"\x1b[1;33;44mX", &intensity, &foreground, &background), 9u);
  EXPECT_EQ(intensity, 1);
  EXPECT_EQ(foreground, 33);
  EXPECT_EQ(background, 44);
  EXPECT_EQ(ParseAnsiColorEscape(u"\x1b[m", &intensity, &foreground, &background), 2u);
  EXPECT_EQ(ParseAnsiColorEscape(u"\x1b[12345678m", &intensity, &foreground, &background), 10u);
  EXPECT_EQ(ParseAnsiColorEscape(u"\x1b[123456789m", &intensity, &foreground, &background), 0u);
  EXPECT_EQ(ParseAnsiColorEscape(u"[1m", &intensity, &foreground, &background), 0u);
  EXPECT_EQ(ParseAnsiColorEscape(u"\x1b[1;2", &intensity, &foreground, &background), 0u);
}

// A text longer than the rest of its row goes on at the start of the next;
// a wide character is never split over two rows; nothing is written past
// the screen's last cell.
TEST_F(TextUiTest, DrawStringGoesOnAtTheNextRowAndStopsAtTheScreenEnd) {
  DrawString(76, 2, u"abcdefgh", 0x1F);
  DrawString(79, 4, u"中x", 0x1F);  // no room for the wide character's second half on row 4
  DrawString(0, 25, u"off the screen", 0x1F);
  DrawString(200, 0, u"far right", 0x1F);
  FlushAll();
  EXPECT_EQ(Region(74, 2, 6, 2), (Lines{"  abcd", "      "}));
  EXPECT_EQ(Region(0, 3, 6, 1), (Lines{"efgh  "}));
  EXPECT_EQ(Region(0, 5, 4, 1), (Lines{"中x "}));
  EXPECT_EQ(Region(79, 4, 1, 1), (Lines{" "}));
  EXPECT_EQ(Attributes(0, 3, 80, 1, {{0x07, '.'}, {0x1F, 'B'}}), (Lines{"BBBB" + std::string(76, '.')}));
  EXPECT_EQ(Region(0, 0, 80, 1), (Lines{std::string(80, ' ')}));
  // A console mode taller than the buffer can hold is drawn in its top part.
  gScreenRows = 1000;
  gScreenColumns = 1000;
  DrawString(0, 500, u"x", 0);
  DrawString(99, 30, u"end", 0x4F);
  EXPECT_EQ(gScreenBuffer->Chars[kScreenCapacity - 1], u'e');
  EXPECT_EQ(gScreenBuffer->Attributes[kScreenCapacity - 1], 0x4F);
}

TEST_F(TextUiTest, WrapTextBreaksAtSpacesAndCarriesColours) {
  const struct {
    const char16_t *text;
    UINTN width;
    const char16_t *wrapped;
    UINT16 lines;
  } kCases[] = {
      {u"one two three", 8, u"one two\nthree\n", 2},
      {u"one two three", 7, u"one\ntwo\nthree\n", 3},  // a space right after what fits is no break
      {u"abcdefghij", 4, u"abcd\nefgh\nij\n", 3},       // a long word is cut hard
      {u"a\r\nb\rc\nd", 10, u"a\nb\nc\nd\n", 4},
      {u"", 10, u"", 0},
      {u"中文中文", 5, u"中文\n中文\n", 2},
      // Sequences are measured with the text, as the drawing measures them.
      {u"\x1b[31mred words here", 14, u"\x1b[31mred\n\x1b[31mwords here\n", 2},
      {u"\x1b[31mred \x1b[32mgreen", 10, u"\x1b[31mred\n\x1b[32mgreen\n", 2},
      // Widths below one character still move on one character a line.
      {u"abc", 0, u"a\nb\nc\n", 3},
      {u"中中", 1, u"中\n中\n", 2},
  };
  for (const auto &c : kCases) {
    UINT16 lines = 99;
    CHAR16 *wrapped = WrapText(c.text, c.width, &lines);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(std::u16string(wrapped), std::u16string(c.wrapped)) << Utf8(c.text) << " / " << c.width;
    EXPECT_EQ(lines, c.lines) << Utf8(c.text) << " / " << c.width;
    FreePoolAndClear(&wrapped);
  }
}

TEST_F(TextUiTest, MultilineAndAlignedStrings) {
  DrawMultilineString(2, 1, 8, 2, u"one two three four", 0x1F);
  DrawAlignedString(10, 20, 5, JUSTIFY_CENTER, u"abcd", 0);
  DrawAlignedString(10, 20, 6, JUSTIFY_CENTER, u"abcdefghijkl", 0);
  DrawAlignedString(10, 20, 7, JUSTIFY_RIGHT, u"abcd", 0);
  DrawAlignedString(10, 20, 8, JUSTIFY_LEFT, u"abcd", 0);
  DrawAlignedString(10, 20, 9, JUSTIFY_CENTER, u"中文", 0);
  FlushAll();
  EXPECT_EQ(Region(0, 1, 12, 3), (Lines{"  one two   ", "  three     ", "            "}));
  EXPECT_EQ(Region(8, 5, 14, 5), (Lines{"     abcd     ", "  abcdefghij  ", "        abcd  ",
                                        "  abcd        ", "     中文     "}));
}

TEST_F(TextUiTest, FillScreenRectLeavesTheLastColumnAndTheBottomRow) {
  FillScreenRect(70, 20, 20, 10, 0x70);
  FlushAll();
  const auto attributes = Attributes(68, 19, 12, 6, {{0x07, '.'}, {0x70, 'W'}});
  EXPECT_EQ(attributes, (Lines{"............", "..WWWWWWWWW.", "..WWWWWWWWW.", "..WWWWWWWWW.", "..WWWWWWWWW.",
                               "............"}));
  // A box edge over the second half of a wide character clears the first half.
  DrawString(9, 2, u"中", 0);
  FlushAll();
  FillScreenRect(10, 2, 3, 1, 0x70);
  FlushAll();
  EXPECT_EQ(Region(8, 2, 6, 1), (Lines{"      "}));
}

// A framed box with a shadow at three console sizes, with what it covered
// put back afterwards.
struct BoxCase {
  uint32_t mode;
  UINTN column, row;
};

class BoxTest : public TextUiTest, public ::testing::WithParamInterface<BoxCase> {
 protected:
  uint32_t ConsoleMode() const override { return GetParam().mode; }
};

TEST_P(BoxTest, FramedBoxWithShadowAndWideTitle) {
  const BoxCase &c = GetParam();
  DrawString(c.column, c.row + 1, u"covered text 中文 here", 0x1E);
  FlushAll();
  const Lines before = Region(c.column, c.row, 14, 6);
  SCREEN_BUFFER *saved = SaveScreenBuffer();
  DrawBox(c.column, c.row, 10, 4, 0x1F, TRUE, TRUE);
  DrawString(c.column + 1, c.row + 1, u"中文ok", 0);
  MarkScreenRowsDirty(c.row, c.row + 4);
  FlushScreenBuffer();
  EXPECT_EQ(Region(c.column, c.row, 12, 5), (Lines{"┌────────┐  ", "│中文ok  │  ", "│        │  ",
                                                   "└────────┘  ", "            "}));
  EXPECT_EQ(Attributes(c.column, c.row, 12, 5, {{0x07, '.'}, {0x1F, 'B'}, {0x00, 's'}, {0x1E, 'y'}}),
            (Lines{"BBBBBBBBBB..", "BBBBBBBBBBss", "BBBBBBBBBBss", "BBBBBBBBBBss", "..ssssssssss"}));
  RestoreScreenBuffer(saved);
  EXPECT_EQ(Region(c.column, c.row, 14, 6), before);
}

INSTANTIATE_TEST_SUITE_P(ConsoleSizes, BoxTest,
                         ::testing::Values(BoxCase{0, 3, 2},     // 80x25
                                           BoxCase{0, 66, 19},   // 80x25, by the bottom-right corner
                                           BoxCase{2, 85, 24},   // 100x31
                                           BoxCase{3, 85, 24})); // 128x40, the buffer's 100x31 part

TEST_F(TextUiTest, BoxFrameTakesTheAttributesInTheCells) {
  FillScreenRect(5, 5, 6, 3, 0x4E);
  DrawBoxFrame(5, 5, 6, 3);
  DrawBoxFrame(20, 5, 6, 0);  // no height: nothing
  FlushAll();
  EXPECT_EQ(Region(5, 5, 6, 3), (Lines{"┌────┐", "│    │", "└────┘"}));
  EXPECT_EQ(Attributes(5, 5, 6, 3, {{0x4E, 'r'}}), (Lines{"rrrrrr", "rrrrrr", "rrrrrr"}));
  EXPECT_EQ(Region(20, 5, 6, 1), (Lines{"      "}));
}

TEST_F(TextUiTest, TextHelpers) {
  EXPECT_EQ(CountCharsFittingCells(u"ab中c", 3), 2);
  EXPECT_EQ(CountCharsFittingCells(u"ab中c", 4), 3);
  EXPECT_TRUE(IsWideChar(u'中'));
  EXPECT_FALSE(IsWideChar(u'a'));

  const struct {
    const char16_t *text;
    UINT8 base;
    UINT64 value;
  } kNumbers[] = {
      {u"-12", 32, static_cast<UINT64>(-12)}, {u"-12", 10, 0}, {u"1fz", 16, 31}, {u"FF", 16, 255},
      {u"", 10, 0},  {u"42x", 10, 42},  {u"42", 8, 0},
  };
  for (const auto &c : kNumbers) EXPECT_EQ(ParseNumberString(c.text, c.base), c.value) << Utf8(c.text);

  CHAR16 two[5];
  EXPECT_EQ(std::u16string(FormatTwoDigits(7, two)), u"07");
  EXPECT_EQ(std::u16string(FormatTwoDigits(12, two)), u"12");

  const struct {
    const char16_t *text, *stripped;
  } kStrips[] = {
      {u"\x1b[1;33;44mAB\x1b[0mC", u"ABC"},
      {u"\\x1b[31mred\\x1b[0m", u"red"},
      {u"open \x1b[31", u"open \x1b[31"},  // unclosed: kept as text
      {u"plain", u"plain"},
  };
  for (const auto &c : kStrips) {
    CHAR16 *stripped = StripAnsiEscapes(c.text);
    EXPECT_EQ(std::u16string(stripped), std::u16string(c.stripped));
    FreePoolAndClear(&stripped);
  }
  EXPECT_EQ(StripAnsiEscapes(nullptr), nullptr);

  CHAR16 carry[12] = {u'x'};
  GetLastAnsiEscape(u"a\x1b[31mb\x1b[1;32;40mc", carry);
  EXPECT_EQ(std::u16string(carry), u"\x1b[1;32;40m");
  GetLastAnsiEscape(u"none", carry);
  EXPECT_EQ(carry[0], 0);
}

}  // namespace
