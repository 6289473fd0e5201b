// Message boxes answered by keys typed in virtual time: the box as cells on
// the console while it waits, the answer each key sequence gives, and the
// screen put back exactly as it was.
#include "engine_utility.h"
#include "popup_fixture.h"
#include "post_popups.h"
#include "setup_string_ids.h"

namespace {

using Lines = std::vector<std::string>;

// The "Exit Without Saving" template: a 24-cell box at (28, 9) on 80x25.
MESSAGE_BOX_TEMPLATE *ExitTemplate() { return &gMessageBoxTemplates[5]; }

// The text runs from column 20 to 59 on row 11, so it passes under the box (columns 28 to 51) and
// its shadow (52 and 53) and sticks out on both sides. A restore that missed any covered cell
// would show in the final comparison.
TEST_F(PopupTest, YesNoBoxOnScreenAndRestoredAfterwards) {
  DrawString(20, 11, u"text under the box, left and right of it", 0x1E);
  FlushAll();
  const Lines before = Region(0, 0, 80, 25);
  Lines shown, shownAttributes;
  // The keys must be scripted before the modal call, which returns only once it has an answer. The
  // box is gone by then, so its cells are copied in the callback, while it still waits.
  script_.Start({kEnter}, [&] {
    // Two columns and one row more than the 24 x 7 box, to take in the shadow on its right and
    // below.
    shown = Region(28, 9, 26, 8);
    shownAttributes = Attributes(28, 9, 26, 8, {{0x1F, 'B'}, {0x0F, 'W'}, {0x00, 's'}, {0x07, '.'}, {0x1E, 'y'}});
  });
  EXPECT_EQ(ShowModalMessageBox(ExitTemplate(), MESSAGE_BOX_YES_NO), 0);
  EXPECT_EQ(shown, (Lines{"┌ Exit Without Saving ─┐  ",
                          "│                      │  ",
                          "│ Quit without saving? │  ",
                          "│                      │  ",
                          "├──────────────────────┤  ",
                          "│     Yes     No       │  ",
                          "└──────────────────────┘  ",
                          "                          "}));
  // The shadow starts one row down and two columns in, so the top right and bottom left corners
  // keep the plain attribute. Only the three cells of "Yes" carry the focus colour, not the
  // padding around them. A 'y' would mean that the text underneath shows through.
  EXPECT_EQ(shownAttributes, (Lines{"BBBBBBBBBBBBBBBBBBBBBBBB..",
                                    "BBBBBBBBBBBBBBBBBBBBBBBBss",
                                    "BBBBBBBBBBBBBBBBBBBBBBBBss",
                                    "BBBBBBBBBBBBBBBBBBBBBBBBss",
                                    "BBBBBBBBBBBBBBBBBBBBBBBBss",
                                    "BBBBBBWWWBBBBBBBBBBBBBBBss",
                                    "BBBBBBBBBBBBBBBBBBBBBBBBss",
                                    "..ssssssssssssssssssssssss"}));
  EXPECT_EQ(Region(0, 0, 80, 25), before);
}

TEST_F(PopupTest, AnswersByKeySequence) {
  // The answer is the index of the button that has the focus at Enter: 0 for the first, 1 for the
  // second. Esc gives 1 in the Yes/No box without the focus being moved.
  const struct {
    const char *what;
    UINT8 type;
    std::vector<HostKey> keys;
    UINT8 answer;
  } kCases[] = {
      {"Enter takes Yes", MESSAGE_BOX_YES_NO, {kEnter}, 0},
      {"Esc answers No", MESSAGE_BOX_YES_NO, {kEsc}, 1},
      {"Right then Enter", MESSAGE_BOX_YES_NO, {kRight, kEnter}, 1},
      {"Right, Left, Enter", MESSAGE_BOX_YES_NO, {kRight, kLeft, kEnter}, 0},
      {"letters do nothing", MESSAGE_BOX_OK_CANCEL, {{0, u'x', 0, 0}, kRight, kEnter}, 1},
      {"an Ok box ignores the arrows", MESSAGE_BOX_OK, {kRight, kRight, kEnter}, 0},
      {"left-justified help text", 0x11, {kEnter}, 0},
  };
  for (const auto &c : kCases) {
    script_.Start(c.keys);
    EXPECT_EQ(ShowModalMessageBox(ExitTemplate(), c.type), c.answer) << c.what;
    // The box must take exactly the scripted keys. One that closed early could still give the
    // right answer, but would leave keys untyped.
    EXPECT_EQ(script_.Typed(), c.keys.size()) << c.what;
    script_.Stop();
  }
}

TEST_F(PopupTest, ModalBoxWithoutPoolReturns255) {
  // With the pool failing from the first allocation, the result has to differ from every button
  // index, hence 255 and not 0 or 1.
  HostPoolFailAfter(0);
  EXPECT_EQ(ShowModalMessageBox(ExitTemplate(), MESSAGE_BOX_YES_NO), 255);
  HostPoolFailAfter(-1);
}

TEST_F(PopupTest, PostMessageBoxServiceWritesItsOwnStrings) {
  const Lines before = Region(0, 0, 80, 25);
  Lines shown;
  script_.Start({kRight, kEnter}, [&] { shown = Region(0, 0, 80, 25); });
  // Preset to a value that no button has, so that a result left unwritten cannot pass for an
  // answer.
  UINT8 result = 99;
  ASSERT_EQ(PopupMessageBox(u"Notice", u"Fan failure detected", MESSAGE_BOX_OK_CANCEL, &result), EFI_SUCCESS);
  EXPECT_EQ(result, 1);
  const std::string screen = [&] {
    std::string all;
    for (const auto &line : shown) all += line + "\n";
    return all;
  }();
  EXPECT_NE(screen.find(" Notice "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Fan failure detected"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Ok"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Cancel"), std::string::npos) << screen;
  EXPECT_EQ(Region(0, 0, 80, 25), before);
}

TEST_F(PopupTest, ExtendedBoxChecksItsArgumentsAndEndsOnAListedKey) {
  const UINT16 five[5] = {STR_OK, STR_CANCEL, STR_YES, STR_NO, STR_OK};
  recorder_.Install();
  // Five custom buttons are refused as unsupported although the list itself is valid. The three
  // calls after it each lack a pointer: the title, then the list for a button count of 2, then the
  // rows for a key count of 3.
  EXPECT_EQ(PopupMessageBoxEx(u"T", u"M", nullptr, 0, MESSAGE_BOX_CUSTOM, five, 5, nullptr, 0, nullptr, nullptr),
            EFI_UNSUPPORTED);
  EXPECT_EQ(PopupMessageBoxEx(nullptr, u"M", nullptr, 0, MESSAGE_BOX_OK, nullptr, 0, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(PopupMessageBoxEx(u"T", u"M", nullptr, 0, MESSAGE_BOX_CUSTOM, nullptr, 2, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(PopupMessageBoxEx(u"T", u"M", nullptr, 0, MESSAGE_BOX_OK, nullptr, 0, nullptr, 3, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(recorder_.Count("string"), 0u) << "refused before anything is drawn";
  recorder_.Remove();

  // Custom buttons: Right moves to the second.
  const UINT16 two[2] = {STR_YES, STR_NO};
  UINT8 button = 99;
  // The second Right finds the focus already on the last button and must leave it there; wrapping
  // round would give 0.
  script_.Start({kRight, kRight, kEnter});
  ASSERT_EQ(PopupMessageBoxEx(u"Choose", u"Pick one", nullptr, 0, MESSAGE_BOX_CUSTOM, two, 2, nullptr, 0, &button,
                              nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(button, 1);
  script_.Stop();

  // A listed key ends the box and is reported; the button stays unwritten.
  const MESSAGE_BOX_KEY_ROW rows[2] = {{0x0D, 0, 0}, {0x0F, 0, 0x0C}};  // F3, Ctrl+F5
  KEY_DATA_RECORD key = {};
  button = 99;
  // The unlisted 'a' must not end the box. The second key holds only left Ctrl (0x08), while its
  // row names both Ctrl bits (0x0C), so either Ctrl key is enough for a match.
  script_.Start({{0, u'a', 0, 0}, {0x0F, 0, 0x08, 0}});
  ASSERT_EQ(PopupMessageBoxEx(u"Keys", u"Press F3 or Ctrl+F5", u"F3: go", 0x1000 | 4, MESSAGE_BOX_OK, nullptr, 0, rows,
                              2, &button, &key),
            EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, 0x0F);
  // Only the low byte holds the modifier bits compared here; UEFI marks a valid shift state with a
  // flag in the top bit.
  EXPECT_EQ(key.ShiftState & 0xFF, 0x08u);
  EXPECT_EQ(button, 99);
  script_.Stop();

  // No buttons and no key rows: any key ends it.
  script_.Start({{0, u'z', 0, 0}});
  EXPECT_EQ(PopupMessageBoxEx(u"Wait", u"Press a key", u"any key", 0, MESSAGE_BOX_NO_BUTTONS, nullptr, 0, nullptr, 0,
                              &button, nullptr),
            EFI_SUCCESS);
  script_.Stop();

  // A font without a replacement glyph fails GetGlyph for a character it
  // lacks, and the width walk stops there: this legend measures 3 cells
  // and holds 67 characters. Its line is sized by the characters.
  HostHiiSetMissingGlyphFails(true);
  // 3 + 60 + 4 characters make the 67; the measuring stops at the first 0xE000, after the 3 cells
  // of "Esc".
  std::u16string legend = u"Esc";
  legend += std::u16string(60, char16_t(0xE000));  // no glyph in the system font
  legend += u" end";
  Lines shown;
  script_.Start({{0, u'z', 0, 0}}, [&] { shown = Region(0, 0, 80, 25); });
  EXPECT_EQ(PopupMessageBoxEx(u"Wait", u"Press a key", legend.c_str(), 0, MESSAGE_BOX_NO_BUTTONS, nullptr, 0, nullptr,
                              0, &button, nullptr),
            EFI_SUCCESS);
  std::string screen;
  for (const auto &line : shown) screen += line + "\n";
  EXPECT_NE(screen.find(" Esc"), std::string::npos) << screen;
  HostHiiSetMissingGlyphFails(false);
}

TEST_F(PopupTest, InformationBoxGoesAwayOnItsTimer) {
  DrawString(30, 12, u"behind", 0x1E);
  FlushAll();
  const Lines before = Region(0, 0, 80, 25);
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(PopupInfoBox(u"Info", u"Updating", 2, &timer), EFI_SUCCESS);
  ASSERT_NE(gInfoBox, nullptr);
  // This box does not wait for a key, so the call returns with the box still up and the test
  // flushes the output itself before reading the cells.
  FlushAll();
  const Lines shown = Region(0, 0, 80, 25);
  EXPECT_NE(shown, before);
  EXPECT_NE(shown[12].find("Updating"), std::string::npos) << shown[12];
  // The clock counts in units of 100 ns: 2 seconds are 20000000, so this stops at 1.9 s and the
  // next step reaches the limit exactly.
  HostClockAdvance(19000000);
  EXPECT_NE(gInfoBox, nullptr) << "not yet";
  HostClockAdvance(1000000);
  EXPECT_EQ(gInfoBox, nullptr);
  EXPECT_EQ(Region(0, 0, 80, 25), before);

  // Zero seconds: the box stays until something else takes it down.
  ASSERT_EQ(PopupInfoBox(u"Info", u"Stays", 0, nullptr), EFI_SUCCESS);
  HostClockAdvance(100000000);
  ASSERT_NE(gInfoBox, nullptr);
  // Destroying through the method table puts the screen back. The global is then cleared by hand
  // so that it does not go on pointing at the destroyed box.
  gMessageBoxMethods.Destroy(&gInfoBox->Popup.Control.Object, TRUE);
  gInfoBox = nullptr;
  EXPECT_EQ(Region(0, 0, 80, 25), before);
}

// Blocks of the progress bar on the box's bar row.
size_t CountBlocks(const MESSAGE_BOX *box) {
  const CONTROL &c = box->Popup.Control;
  size_t blocks = 0;
  // The bar is on the last row inside the frame, just above the bottom border. The border columns
  // are scanned too, but hold no full block (0x2588).
  for (uint32_t x = c.Left; x < c.Left + c.Width; x++) blocks += HostConsoleCell(x, c.Top + c.Height - 2).ch == 0x2588;
  return blocks;
}

TEST_F(PopupTest, ProgressBoxFillsItsBarByStepsAndReadsAKey) {
  const Lines before = Region(0, 0, 80, 25);
  MESSAGE_BOX *box = nullptr;
  // 41 cells of message make the widest box, 45 cells.
  ASSERT_EQ(PopupProgressBox(PROGRESS_BOX_CREATE, u"Flashing", u"Writing the firmware image, please wait...",
                             u"Do not power off", 0, &box, nullptr),
            EFI_SUCCESS);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Popup.Control.Width, 45);
  // The bar has 43 cells, the 45 of the box less two borders. 100 / 43 rounds up to 3 percent a
  // block, and a started block counts: 4% gives 2, 50% gives 17 and 99% gives 33. From 100% on the
  // whole bar is filled, so the last step jumps from 33 to 43.
  const struct {
    UINTN percent;
    size_t blocks;
  } kSteps[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {50, 17}, {99, 33}, {100, 43}, {250, 43}};
  for (const auto &s : kSteps) {
    KEY_DATA_RECORD key = {};
    ASSERT_EQ(PopupProgressBox(PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, s.percent, &box, &key), EFI_SUCCESS);
    EXPECT_EQ(CountBlocks(box), s.blocks) << s.percent << "%";
  }
  // A reference into the box itself, so it follows later changes and must not be used once the box
  // is closed.
  const CONTROL &c = box->Popup.Control;
  // The last step passed 250, yet the text above the bar reads 100%: the figure is capped like the
  // bar.
  EXPECT_NE(Region(c.Left, c.Top + c.Height - 3, c.Width, 1)[0].find("100%"), std::string::npos);
  EXPECT_NE(Region(c.Left, c.Top + c.Height - 1, c.Width, 1)[0].find("Do not power off"), std::string::npos);

  // A new message replaces the text; a key pressed meanwhile is read back.
  HostConsoleQueueKey(kEsc);
  KEY_DATA_RECORD key = {};
  ASSERT_EQ(PopupProgressBox(PROGRESS_BOX_UPDATE, nullptr, u"Verifying", nullptr, 60, &box, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, 0x17);
  EXPECT_NE(Region(0, c.Top + 2, 80, 1)[0].find("Verifying"), std::string::npos);

  // Squeezed below one block, the bar is left out instead of dividing by zero.
  gMessageBoxMethods.SetDimensions(&box->Popup.Control, 2, box->Popup.Control.Height);
  EXPECT_EQ(gMessageBoxMethods.Draw(&box->Popup.Control.Object), EFI_SUCCESS);

  EXPECT_EQ(PopupProgressBox(PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, 5, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(PopupProgressBox(PROGRESS_BOX_CLOSE, nullptr, nullptr, nullptr, 0, &box, nullptr), EFI_SUCCESS);
  EXPECT_EQ(box, nullptr);
  EXPECT_EQ(Region(0, 0, 80, 25), before);
  // An unknown operation does nothing and reports success, even with no box open.
  EXPECT_EQ(PopupProgressBox(9, nullptr, nullptr, nullptr, 0, &box, nullptr), EFI_SUCCESS);
}

}  // namespace

namespace {

// The same box on the larger screens: centred on 100x31, and on 128x40 in
// the buffer's 100x31 part.
class LargeScreenBoxTest : public PopupTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  uint32_t ConsoleMode() const override { return GetParam(); }
};

TEST_P(LargeScreenBoxTest, YesNoBoxCentredInTheBufferAndRestored) {
  const Lines before = Region(0, 0, 128, 40);
  Lines shown;
  // Centred in 100 x 31, the 24 x 7 box starts at column (100 - 24) / 2 = 38 and row (31 - 7) / 2
  // = 12. Both modes expect this same place; centring on the full 128 x 40 would give column 52
  // and row 16.
  script_.Start({kRight, kEnter}, [&] { shown = Region(38, 12, 24, 7); });
  EXPECT_EQ(ShowModalMessageBox(&gMessageBoxTemplates[5], MESSAGE_BOX_YES_NO), 1);
  EXPECT_EQ(shown, (Lines{"┌ Exit Without Saving ─┐", "│                      │", "│ Quit without saving? │",
                          "│                      │", "├──────────────────────┤", "│     Yes     No       │",
                          "└──────────────────────┘"}));
  // Compared over the full 128 x 40, so that cells changed outside the 100 x 31 part would be
  // noticed too.
  EXPECT_EQ(Region(0, 0, 128, 40), before);
}

INSTANTIATE_TEST_SUITE_P(ConsoleModes, LargeScreenBoxTest, ::testing::Values(2u, 3u));

}  // namespace
