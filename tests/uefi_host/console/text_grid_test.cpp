// The character grid alone: line discipline, wrap, scroll, cursor bounds.
#include <gtest/gtest.h>

#include <string>

#include "console/text_grid.h"

namespace {

using host_console::TextGrid;

// A small grid makes wrap and scroll visible in a few characters.
class TextGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.Configure({{4, 3}, {0, 0}, {6, 2}});
    ASSERT_TRUE(grid.SetMode(0, 0x07));
  }
  std::u16string Row(uint32_t row) const {
    std::u16string text;
    for (uint32_t c = 0; c < grid.Columns(); ++c) text.push_back(grid.Cell(c, row).ch);
    return text;
  }
  TextGrid grid;
};

TEST_F(TextGridTest, WritesAtCursorAndWrapsAtTheLastColumn) {
  EXPECT_TRUE(grid.Write(u"abcdef", 0x1F));
  EXPECT_EQ(Row(0), u"abcd");
  EXPECT_EQ(Row(1), u"ef  ");
  EXPECT_EQ(grid.CursorColumn(), 2u);
  EXPECT_EQ(grid.CursorRow(), 1u);
  EXPECT_EQ(grid.Cell(0, 1).attribute, 0x1F);
  EXPECT_EQ(grid.Cell(3, 1).attribute, 0x07);  // untouched cells keep their attribute
}

TEST_F(TextGridTest, CarriageReturnLineFeedAndBackspace) {
  EXPECT_TRUE(grid.Write(u"ab\r\ncd\nx\by", 0x07));
  EXPECT_EQ(Row(0), u"ab  ");
  EXPECT_EQ(Row(1), u"cd  ");
  // LF keeps the column; backspace steps back and the next character overwrites.
  EXPECT_EQ(Row(2), u"  y ");
  grid.SetCursor(0, 0);
  EXPECT_TRUE(grid.Write(u"\b\bz", 0x07));  // backspace stops at column 0
  EXPECT_EQ(Row(0), u"zb  ");
}

TEST_F(TextGridTest, ScrollsUpAtTheBottomWithTheCurrentAttribute) {
  EXPECT_TRUE(grid.Write(u"1\r\n2\r\n3\r\n4", 0x07));
  EXPECT_EQ(Row(0), u"2   ");
  EXPECT_EQ(Row(1), u"3   ");
  EXPECT_EQ(Row(2), u"4   ");
  // Filling the bottom-right cell scrolls, as firmware consoles do.
  grid.Clear(0x07);
  EXPECT_TRUE(grid.Write(u"aaaabbbbcccc", 0x30));
  EXPECT_EQ(Row(0), u"bbbb");
  EXPECT_EQ(Row(2), u"    ");
  EXPECT_EQ(grid.Cell(0, 2).attribute, 0x30);
  EXPECT_EQ(grid.CursorRow(), 2u);
  EXPECT_EQ(grid.CursorColumn(), 0u);
}

TEST_F(TextGridTest, SkipsCharactersWithoutGlyphButShowsTheRest) {
  const char16_t text[] = {u'a', 0x0001, u'b', 0x0009, 0xD800, 0xE000, u'c', 0};
  EXPECT_FALSE(grid.Write(text, 0x07));
  EXPECT_EQ(Row(0), u"abc ");
  // Drawing characters, arrows and non-Latin text all have glyphs.
  grid.Clear(0x07);
  EXPECT_TRUE(grid.Write(u"\u2554\u2550\u2191\u0416", 0x07));
  EXPECT_EQ(Row(0), u"\u2554\u2550\u2191\u0416");
}

// Characters with a wide glyph take two cells, the second marked as the
// first one's right half; one that would not fit the row starts the next.
TEST_F(TextGridTest, WideCharactersTakeTwoCellsAndNeverSplit) {
  EXPECT_TRUE(grid.Write(u"\u4E2Da", 0x07));
  EXPECT_EQ(Row(0), u"\u4E2D\u4E2Da ");
  EXPECT_FALSE(grid.Cell(0, 0).continuation);
  EXPECT_TRUE(grid.Cell(1, 0).continuation);
  EXPECT_EQ(grid.CursorColumn(), 3u);
  EXPECT_TRUE(grid.Write(u"\uD55C", 0x1F));  // one cell left on the row: to the next
  EXPECT_EQ(Row(0), u"\u4E2D\u4E2Da ");
  EXPECT_EQ(Row(1), u"\uD55C\uD55C  ");
  EXPECT_EQ(grid.Cell(1, 1).attribute, 0x1F);
  EXPECT_EQ(grid.CursorColumn(), 2u);
  EXPECT_TRUE(grid.Write(u"\u3042", 0x07));  // fills the row exactly: the cursor moves on
  EXPECT_EQ(Row(1), u"\uD55C\uD55C\u3042\u3042");
  EXPECT_EQ(grid.CursorRow(), 2u);
  EXPECT_EQ(grid.CursorColumn(), 0u);
}

TEST_F(TextGridTest, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  EXPECT_TRUE(grid.Write(u"\u4E2D\u6587", 0x07));
  ASSERT_TRUE(grid.SetCursor(1, 0));
  EXPECT_TRUE(grid.Write(u"x", 0x07));  // right half of the first
  ASSERT_TRUE(grid.SetCursor(2, 0));
  EXPECT_TRUE(grid.Write(u"y", 0x07));  // left half of the second
  EXPECT_EQ(Row(0), u" xy ");
  for (uint32_t c = 0; c < 4; ++c) EXPECT_FALSE(grid.Cell(c, 0).continuation) << c;
  // No row is wide enough for a wide glyph in a one-column mode.
  grid.Configure({{1, 2}});
  ASSERT_TRUE(grid.SetMode(0, 0x07));
  EXPECT_FALSE(grid.Write(u"\u4E2Dz", 0x07));
  EXPECT_EQ(Row(0), u"z");
}

TEST_F(TextGridTest, CursorPositionsOutsideTheModeAreRefused) {
  struct Case {
    uint64_t column, row;
    bool ok;
  } cases[] = {{0, 0, true}, {3, 2, true}, {4, 0, false}, {0, 3, false}, {~0ull, 0, false}, {0, 1ull << 32, false}};
  for (const Case &c : cases) {
    grid.SetCursor(1, 1);
    EXPECT_EQ(grid.SetCursor(c.column, c.row), c.ok) << c.column << "," << c.row;
    if (!c.ok) {
      EXPECT_EQ(grid.CursorColumn() * 10 + grid.CursorRow(), 11u) << "cursor moved on refusal";
    }
  }
}

TEST_F(TextGridTest, ModesAndTheirValidity) {
  EXPECT_EQ(grid.ModeCount(), 3u);
  EXPECT_TRUE(grid.ModeValid(0));
  EXPECT_FALSE(grid.ModeValid(1));  // marked unsupported
  EXPECT_FALSE(grid.ModeValid(3));
  EXPECT_FALSE(grid.SetMode(1, 0x07));
  EXPECT_EQ(grid.Columns(), 4u);
  grid.Write(u"xy", 0x07);
  ASSERT_TRUE(grid.SetMode(2, 0x17));
  EXPECT_EQ(grid.Columns(), 6u);
  EXPECT_EQ(grid.Rows(), 2u);
  EXPECT_EQ(grid.Cell(0, 0).ch, u' ');
  EXPECT_EQ(grid.Cell(5, 1).attribute, 0x17);
  EXPECT_EQ(grid.Cell(6, 0).ch, u' ');  // outside: a blank cell, no overrun
}

}  // namespace
