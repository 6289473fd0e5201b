// Simple Text Output through the protocol, read back from the grid.
#include "console_fixture.h"
#include "uefi/protocols/simple_text_out.h"

namespace {

// Calls Simple Text Output and checks the effect from two sides: the protocol's own Mode record
// and the character grid read back through the HostConsole functions. Text passes through Print
// into OutputString, which moves the cursor and fills cells in the current attribute. Mode,
// attribute and cursor carry over from call to call within a test, so later expectations rest on
// earlier calls.
class TextConsole : public ConsoleFixture {
 protected:
  // OutputString takes a non-const pointer, hence the cast. The status is passed on so that tests
  // can tell a glyph warning from success.
  EFI_STATUS Print(const char16_t *text) { return out->OutputString(out, const_cast<CHAR16 *>(text)); }
};

TEST_F(TextConsole, StartsInModeZeroLightGreyOnBlackWithTheModeRecordFilled) {
  EXPECT_EQ(out->Mode->MaxMode, 4);
  EXPECT_EQ(out->Mode->Mode, 0);
  EXPECT_EQ(out->Mode->Attribute, 0x07);
  EXPECT_EQ(out->Mode->CursorColumn, 0);
  EXPECT_EQ(out->Mode->CursorRow, 0);
  EXPECT_TRUE(out->Mode->CursorVisible);
  // Row text keeps its blanks up to the full width, while screen text drops trailing ones. An
  // empty screen thus gives 80 characters here and an empty string below.
  EXPECT_EQ(HostConsoleRowText(24).size(), 80u);
  EXPECT_EQ(HostConsoleScreenText(), "");
}

TEST_F(TextConsole, QueryAndSetModeFollowTheModeTable) {
  struct Case {
    UINTN mode;
    EFI_STATUS status;
    UINTN columns, rows;
  } cases[] = {{0, EFI_SUCCESS, 80, 25},     {1, EFI_SUCCESS, 80, 50},     {2, EFI_SUCCESS, 100, 31},
               {3, EFI_SUCCESS, 128, 40},    {4, EFI_UNSUPPORTED, 0, 0},   {~UINTN(0), EFI_UNSUPPORTED, 0, 0}};
  for (const Case &c : cases) {
    // Zero is what the table expects for refused modes, so this also checks that a failed
    // QueryMode leaves both outputs alone.
    UINTN columns = 0, rows = 0;
    EXPECT_EQ(out->QueryMode(out, c.mode, &columns, &rows), c.status) << c.mode;
    EXPECT_EQ(columns, c.columns) << c.mode;
    EXPECT_EQ(rows, c.rows) << c.mode;
    // Without text on the screen, the check that SetMode clears would pass even if it did nothing.
    Print(u"dirty");
    EXPECT_EQ(out->SetMode(out, c.mode), c.status) << c.mode;
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(out->Mode->Mode, INT32(c.mode));
      EXPECT_EQ(HostConsoleRowText(0).size(), c.columns);
      EXPECT_EQ(HostConsoleScreenText(), "") << "SetMode clears";
      EXPECT_EQ(out->Mode->CursorColumn, 0);
    }
  }
  UINTN columns, rows;
  EXPECT_EQ(out->QueryMode(out, 0, nullptr, &rows), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->QueryMode(out, 0, &columns, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(TextConsole, ModeOneCanBeUnsupported) {
  // The fixture has already installed a console, so the firmware is restarted before Install runs
  // with other modes.
  HostFirmwareStop();
  ASSERT_NE(HostFirmwareStart(), nullptr);
  // The 0 by 0 entry marks mode 1 as unsupported but keeps its number: MaxMode still counts it,
  // and 100 by 31 stays mode 2.
  options.textModes = {{80, 25}, {0, 0}, {100, 31}};
  Install();
  UINTN columns = 0, rows = 0;
  EXPECT_EQ(out->Mode->MaxMode, 3);
  EXPECT_EQ(out->QueryMode(out, 1, &columns, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(out->SetMode(out, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(out->Mode->Mode, 0);
  EXPECT_EQ(out->SetMode(out, 2), EFI_SUCCESS);
}

TEST_F(TextConsole, OutputCarriesAttributesCursorAndBoxDrawing) {
  ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  ASSERT_EQ(out->SetCursorPosition(out, 10, 2), EFI_SUCCESS);
  const char16_t box[] = {BOXDRAW_DOUBLE_DOWN_RIGHT, BOXDRAW_DOUBLE_HORIZONTAL, BOXDRAW_DOUBLE_DOWN_LEFT, 0};
  EXPECT_EQ(Print(box), EFI_SUCCESS);
  EXPECT_EQ(out->Mode->CursorColumn, 13);
  EXPECT_EQ(out->Mode->CursorRow, 2);
  HostTextCell cell = HostConsoleCell(11, 2);
  EXPECT_EQ(cell.ch, BOXDRAW_DOUBLE_HORIZONTAL);
  // The foreground is in the low four bits and the background above it: yellow 0x0E plus blue 1
  // shifted left by 4 gives 0x1E.
  EXPECT_EQ(cell.attribute, 0x1E);
  EXPECT_EQ(HostConsoleCell(9, 2).attribute, 0x07);
  // Two empty rows give the two newlines, and the ten blanks lead up to column 10.
  EXPECT_EQ(HostConsoleScreenText(), "\n\n          \u2554\u2550\u2557");
  // Reserved attribute bits are refused and the attribute stays.
  EXPECT_EQ(out->SetAttribute(out, 0x80), EFI_UNSUPPORTED);
  EXPECT_EQ(out->Mode->Attribute, 0x1E);
}

TEST_F(TextConsole, WrapsAndScrollsAtTheScreenEdge) {
  ASSERT_EQ(out->SetCursorPosition(out, 78, 24), EFI_SUCCESS);
  EXPECT_EQ(Print(u"xyz"), EFI_SUCCESS);
  // "xy" filled the last two cells, which scrolled; "z" starts the new row.
  EXPECT_EQ(HostConsoleRowText(23).substr(78), "xy");
  EXPECT_EQ(HostConsoleRowText(24).substr(0, 2), "z ");
  // The wrap from the last row scrolled the screen instead of moving the cursor down, so the row
  // is still 24.
  EXPECT_EQ(out->Mode->CursorRow, 24);
  EXPECT_EQ(out->Mode->CursorColumn, 1);
}

TEST_F(TextConsole, CursorPositionIsRangeCheckedAgainstTheCurrentMode) {
  struct Case {
    UINTN column, row;
    EFI_STATUS status;
  } cases[] = {{79, 24, EFI_SUCCESS}, {80, 0, EFI_UNSUPPORTED}, {0, 25, EFI_UNSUPPORTED}, {99, 30, EFI_UNSUPPORTED}};
  for (const Case &c : cases) EXPECT_EQ(out->SetCursorPosition(out, c.column, c.row), c.status) << c.column;
  // The refused positions left the cursor where the one accepted call had put it.
  EXPECT_EQ(out->Mode->CursorColumn, 79);
  ASSERT_EQ(out->SetMode(out, 2), EFI_SUCCESS);
  // The same position was refused in the 80 by 25 mode. At 100 by 31 it is the last cell.
  EXPECT_EQ(out->SetCursorPosition(out, 99, 30), EFI_SUCCESS);
}

// The console shows what the HII system font has glyphs for: a control or
// a private-use character warns, and TestString refuses a string with one.
TEST_F(TextConsole, UnknownGlyphsWarnAndTestStringRefuses) {
  const char16_t bad[] = {u'o', u'k', 0x0007, 0};
  // A warning is not an error: the printable characters still reach the screen, as the next check
  // shows.
  EXPECT_EQ(Print(bad), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(HostConsoleScreenText(), "ok");
  EXPECT_EQ(out->TestString(out, const_cast<CHAR16 *>(bad)), EFI_UNSUPPORTED);
  const char16_t privateUse[] = {u'a', 0xE000, 0};
  EXPECT_EQ(out->TestString(out, const_cast<CHAR16 *>(privateUse)), EFI_UNSUPPORTED);
  EXPECT_EQ(Print(privateUse), EFI_WARN_UNKNOWN_GLYPH);
  // Carriage return and line feed have no glyph but are accepted as cursor movement.
  EXPECT_EQ(out->TestString(out, const_cast<CHAR16 *>(u"Setup \u2191\u2193\r\n")), EFI_SUCCESS);
  EXPECT_EQ(out->OutputString(out, nullptr), EFI_INVALID_PARAMETER);
}

// Chinese, Japanese and Korean text takes two columns a character, so the
// cursor moves by its width on screen.
TEST_F(TextConsole, WideTextTakesTwoColumnsACharacter) {
  EXPECT_EQ(out->TestString(out, const_cast<CHAR16 *>(u"\u8A2D\u5B9A \u30BB\uD55C")), EFI_SUCCESS);
  EXPECT_EQ(Print(u"\u8A2D\u5B9A:"), EFI_SUCCESS);
  // Two wide characters and a colon: 2 * 2 + 1 = 5 columns.
  EXPECT_EQ(out->Mode->CursorColumn, 5);
  // The length counts UTF-8 bytes, not columns: 3 + 3 + 1 = 7. Each wide character appears once in
  // the row text although it fills two cells.
  EXPECT_EQ(HostConsoleRowText(0).substr(0, 7), "\u8A2D\u5B9A:");
  EXPECT_TRUE(HostConsoleCell(1, 0).continuation);
  EXPECT_EQ(HostConsoleCell(4, 0).ch, u':');
}

TEST_F(TextConsole, ClearResetAndCursorVisibility) {
  out->SetAttribute(out, EFI_TEXT_ATTR(EFI_WHITE, EFI_RED));
  Print(u"text");
  ASSERT_EQ(out->ClearScreen(out), EFI_SUCCESS);
  EXPECT_EQ(HostConsoleScreenText(), "");
  EXPECT_EQ(HostConsoleCell(40, 12).attribute, 0x4F) << "cleared in the current attribute";
  EXPECT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  EXPECT_FALSE(out->Mode->CursorVisible);
  // With the colour, cursor and mode all moved off their defaults, Reset has something to restore
  // in each.
  out->SetMode(out, 3);
  ASSERT_EQ(out->Reset(out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(out->Mode->Mode, 0);
  EXPECT_EQ(out->Mode->Attribute, 0x07);
  EXPECT_TRUE(out->Mode->CursorVisible);
  EXPECT_EQ(HostConsoleCell(0, 0).attribute, 0x07);
}

TEST_F(TextConsole, CountsCallsPerMember) {
  // Zeroing the counters keeps calls made during setup out of the totals.
  HostConsoleResetTextCalls();
  Print(u"a");
  Print(u"b");
  out->SetAttribute(out, 0x07);
  out->SetCursorPosition(out, 99, 99);  // refused calls count too
  HostTextOutCalls calls = HostConsoleTextCalls();
  EXPECT_EQ(calls.outputString, 2u);
  EXPECT_EQ(calls.setAttribute, 1u);
  EXPECT_EQ(calls.setCursorPosition, 1u);
  EXPECT_EQ(calls.clearScreen, 0u);
}

TEST_F(TextConsole, ForeignThisIsRefused) {
  // The copy holds the same function pointers and Mode pointer, so only its address can give it
  // away.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL copy = *out;
  EXPECT_EQ(out->OutputString(&copy, const_cast<CHAR16 *>(u"x")), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->SetMode(nullptr, 0), EFI_INVALID_PARAMETER);
}

}  // namespace
