// The screen buffers and the flush: what reaches ConOut after a change, and
// what the console grid then shows.
#include "engine_utility.h"
#include "text_ui_fixture.h"

namespace {

using Lines = std::vector<std::string>;

TEST_F(TextUiTest, FirstFlushWritesEveryCellButTheBottomRight) {
  DrawString(0, 0, u"top", 0x1F);
  DrawString(77, 24, u"end", 0x1F);
  recorder_.Install();
  FlushAll();
  // Every row goes out: 25 rows, each a run of attribute 7 or split by the text.
  EXPECT_EQ(HostConsoleRowText(0).substr(0, 3), "top");
  EXPECT_EQ(Region(77, 24, 3, 1), (Lines{"en "}));
  EXPECT_EQ(HostConsoleCell(79, 24).ch, u' ');
  const auto writes = recorder_.Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].member, "attribute");  // always sent first
  EXPECT_EQ(gDirtyFirstRow, kDirtyNone);
  EXPECT_EQ(gDirtyLastRow, kDirtyNone);
  // Nothing changed: a second flush of every row sends nothing.
  recorder_.calls.clear();
  FlushAll();
  EXPECT_TRUE(recorder_.calls.empty());
}

// A wide character in the bottom row's last two cells would fill the
// bottom-right cell and scroll the console: it goes out as a space.
TEST_F(TextUiTest, AWideCharacterInTheLastTwoCellsDoesNotScroll) {
  DrawString(0, 0, u"top", 0x1F);
  FlushAll();
  for (UINTN column : {78, 76}) {
    DrawString(column, 24, u"中", 0x1F);
    FlushAll();
    EXPECT_EQ(HostConsoleRowText(0).substr(0, 3), "top") << "column " << column;
  }
  EXPECT_EQ(Region(76, 24, 4, 1), (Lines{"中  "}));
}

TEST_F(TextUiTest, SmallChangesSendOnlyTheChangedRuns) {
  FlushAll();
  recorder_.Install();
  struct Call {
    std::string member;
    std::u16string text;
    UINTN a, b;
  };
  const struct {
    const char *what;
    void (*change)();
    std::vector<Call> expected;
  } kCases[] = {
      {"one character far into a row", [] { DrawString(30, 3, u"X", 0); },
       {{"attribute", u"", 7, 0}, {"cursor", u"", 30, 3}, {"string", u"X", 0, 0}}},
      {"one character near the start", [] { DrawString(5, 3, u"Y", 0); },
       {{"attribute", u"", 7, 0}, {"cursor", u"", 0, 3}, {"string", u"     Y", 0, 0}}},
      {"two changes in one stretch", [] { DrawString(40, 4, u"a", 0); DrawString(44, 4, u"b", 0); },
       {{"attribute", u"", 7, 0}, {"cursor", u"", 40, 4}, {"string", u"a   b", 0, 0}}},
      {"a new attribute in the middle of a row", [] { DrawString(50, 6, u"hi", 0x1F); },
       {{"attribute", u"", 0x1F, 0}, {"cursor", u"", 50, 6}, {"string", u"hi", 0, 0}}},
      {"a short run after a long unchanged one", [] { DrawString(70, 7, u"\x1b[1;37;41mR", 0x07); },
       // The sequence was measured too: the nine cells after the R went to
       // attribute 7 again, and a short run is sent without comparing.
       {{"attribute", u"", 0x4F, 0},
        {"cursor", u"", 70, 7},
        {"string", u"R", 0, 0},
        {"attribute", u"", 7, 0},
        {"string", std::u16string(9, u' '), 0, 0}}},
      {"the last row stops one cell short", [] { DrawString(75, 24, u"zz", 0); },
       {{"attribute", u"", 7, 0}, {"cursor", u"", 75, 24}, {"string", u"zz  ", 0, 0}}},
  };
  for (const auto &c : kCases) {
    recorder_.calls.clear();
    c.change();
    FlushAll();
    const auto writes = recorder_.Writes();
    ASSERT_EQ(writes.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < writes.size(); i++) {
      EXPECT_EQ(writes[i].member, c.expected[i].member) << c.what << " call " << i;
      EXPECT_EQ(writes[i].text, c.expected[i].text) << c.what << " call " << i;
      if (writes[i].member != "string") {
        EXPECT_EQ(writes[i].a, c.expected[i].a) << c.what << " call " << i;
        EXPECT_EQ(writes[i].b, c.expected[i].b) << c.what << " call " << i;
      }
    }
  }
  EXPECT_EQ(Region(28, 3, 4, 1), (Lines{"  X "}));
  EXPECT_EQ(Region(49, 6, 4, 1), (Lines{" hi "}));
  EXPECT_EQ(Attributes(49, 6, 4, 1, {{0x07, '.'}, {0x1F, 'B'}}), (Lines{".BB."}));
}

TEST_F(TextUiTest, NarrowCharacterOverAWideOneTakesTheNextCharacterAlong) {
  DrawString(30, 2, u"中文", 0);
  FlushAll();
  EXPECT_EQ(Region(30, 2, 4, 1), (Lines{"中文"}));
  recorder_.Install();
  DrawString(30, 2, u"ab", 0);  // over the first wide character
  FlushAll();
  auto writes = recorder_.Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1].a, 30u);
  // The 'b' covers the wide character's second half, so it goes out too.
  EXPECT_EQ(writes[2].text, u"ab");
  EXPECT_EQ(Region(30, 2, 4, 1), (Lines{"ab文"}));
}

TEST_F(TextUiTest, SaveAndRestorePutBackExactlyWhatWasShown) {
  DrawString(3, 3, u"under the box", 0x1E);
  DrawString(10, 5, u"中文", 0x2F);
  FlushAll();
  const Lines before = Region(0, 0, 80, 25);
  const auto attributesBefore = Attributes(0, 0, 80, 25, {{0x07, '.'}, {0x1E, 'y'}, {0x2F, 'g'}});
  SCREEN_BUFFER *saved = SaveScreenBuffer();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(memcmp(saved->Tag, "SSAV", 4), 0);
  DrawBox(2, 2, 30, 6, 0x70, TRUE, TRUE);
  FlushAll();
  EXPECT_NE(Region(0, 0, 80, 25), before);
  const uint64_t blocks = HostPoolAllocationCount();
  RestoreScreenBuffer(saved);
  EXPECT_EQ(HostPoolAllocationCount(), blocks - 1) << "the saved copy is freed";
  EXPECT_EQ(Region(0, 0, 80, 25), before);
  EXPECT_EQ(Attributes(0, 0, 80, 25, {{0x07, '.'}, {0x1E, 'y'}, {0x2F, 'g'}}), attributesBefore);
  EXPECT_EQ(memcmp(gScreenBuffer->Tag, "SACT", 4), 0);

  // A live buffer handed in by mistake is neither used nor freed.
  SCREEN_BUFFER *notSaved = static_cast<SCREEN_BUFFER *>(AllocZeroedPool(sizeof(SCREEN_BUFFER)));
  memcpy(notSaved->Tag, "SACT", 4);
  RestoreScreenBuffer(notSaved);
  RestoreScreenBuffer(nullptr);
  EXPECT_EQ(Region(0, 0, 80, 25), before);
  FreePoolAndClear(&notSaved);
}

TEST_F(TextUiTest, FlushWithoutLineBufferWritesCellByCellAndKeepsTheDirtyRange) {
  FlushAll();
  DrawString(0, 1, u"ab", 0x1F);
  recorder_.Install();
  HostPoolFailAfter(0);
  Flush(1, 1);
  HostPoolFailAfter(-1);
  EXPECT_EQ(recorder_.Count("string"), 80u);
  EXPECT_EQ(gDirtyFirstRow, 1u);
  EXPECT_EQ(Region(0, 1, 3, 1), (Lines{"ab "}));
}

TEST_F(TextUiTest, FlushDoesNothingWithoutAConsoleOrARange) {
  DrawString(0, 0, u"x", 0);
  recorder_.Install();
  FlushScreenBuffer();  // no dirty rows
  EXPECT_TRUE(recorder_.calls.empty());
  recorder_.Remove();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  gST->ConOut = nullptr;
  Flush(0, 0);
  gST->ConOut = out;
  EXPECT_EQ(gDirtyFirstRow, 0u) << "kept for a later flush";
  // Bounds given in the wrong order are swapped.
  gDirtyFirstRow = 3;
  gDirtyLastRow = 0;
  FlushScreenBuffer();
  EXPECT_EQ(HostConsoleCell(0, 0).ch, u'x');
}

TEST_F(TextUiTest, TextModeForScreenSize) {
  const struct {
    UINT64 columns, rows;
    UINT64 columnsAfter, rowsAfter;
    uint32_t consoleColumns;
  } kCases[] = {
      {100, 31, 100, 31, 100},
      {80, 50, 80, 24, 80},   // taller than the buffer: refused
      {128, 40, 80, 24, 80},  // beyond the buffer: refused, mode 0
      {90, 30, 80, 24, 80},   // no such mode
  };
  for (const auto &c : kCases) {
    gScreenColumns = c.columns;
    gScreenRows = c.rows;
    EXPECT_EQ(SetTextModeForScreenSize(), EFI_SUCCESS);
    EXPECT_EQ(gScreenColumns, c.columnsAfter) << c.columns;
    EXPECT_EQ(gScreenRows, c.rowsAfter) << c.columns;
    EXPECT_EQ(static_cast<uint32_t>(HostConsoleRowText(0).size()), c.consoleColumns) << c.columns;
  }
}

TEST_F(TextUiTest, InitFailsCleanlyWhenThePoolIsOut) {
  HostPoolFailAfter(0);
  EXPECT_EQ(InitScreenBuffers(), EFI_OUT_OF_RESOURCES);
  HostPoolFailAfter(0);
  EXPECT_EQ(SaveScreenBuffer(), nullptr);
  HostPoolFailAfter(-1);
  EXPECT_EQ(InitScreenBuffers(), EFI_SUCCESS);
}

}  // namespace

namespace {

TEST_F(TextUiTest, ClearScreenClearsConsoleAndBufferAndMarksEveryRow) {
  DrawString(0, 3, u"old text", 0x4F);
  FlushAll();
  recorder_.Install();
  ClearScreen();
  EXPECT_EQ(recorder_.Count("clear"), 1u);
  EXPECT_EQ(gDirtyFirstRow, 0u);
  EXPECT_EQ(gDirtyLastRow, 24u);
  EXPECT_EQ(gScreenBuffer->Chars[3 * 80], u' ');
  EXPECT_EQ(gScreenBuffer->Attributes[3 * 80], kClearAttribute);
  FlushScreenBuffer();
  EXPECT_EQ(HostConsoleRowText(3).substr(0, 8), "        ");
  // A scroll mark goes in white on black at a cell index; past the screen, nowhere.
  DrawCellChar(0x25B2, 2 * 80 + 79);
  DrawCellChar(0x25BC, 80 * 25);
  EXPECT_EQ(gScreenBuffer->Chars[2 * 80 + 79], 0x25B2);
  EXPECT_EQ(gScreenBuffer->Attributes[2 * 80 + 79], 0x0F);
}

TEST_F(TextUiTest, GraphicsOutputIsFoundAndClearedToBlack) {
  LocateGop();
  ASSERT_NE(gGop, nullptr);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL white = {0xFF, 0xFF, 0xFF, 0};
  ASSERT_EQ(gGop->Blt(gGop, &white, EfiBltVideoFill, 0, 0, 0, 0, HostGopWidth(), HostGopHeight(), 0), EFI_SUCCESS);
  EXPECT_EQ(HostGopPixel(HostGopWidth() - 1, HostGopHeight() - 1).Red, 0xFF);
  ClearGopScreen();
  for (const auto &[x, y] : {std::pair{0u, 0u}, {HostGopWidth() / 2, HostGopHeight() / 2},
                             {HostGopWidth() - 1, HostGopHeight() - 1}}) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel = HostGopPixel(x, y);
    EXPECT_EQ(pixel.Red | pixel.Green | pixel.Blue, 0) << x << "," << y;
  }
  gGop = nullptr;
  ClearGopScreen();  // without one: nothing
}

}  // namespace
