// The edit box fed key actions: typing, masking, the maximum, Backspace,
// Enter and Esc with their callbacks, and the screen put back afterwards.
#include <string>

#include "engine_utility.h"
#include "hook_table.h"
#include "hooks.h"
#include "popup_fixture.h"
#include "setup_string_ids.h"

namespace {

using Lines = std::vector<std::string>;

// Feeds single keys to an edit box and compares three things: the text it holds, the cells on the
// screen, and what its callback reported. Open builds a string question, binds a new box to it and
// draws it; Key passes one key to HandleAction and redraws. RecordEdit copies the outcome from the
// shared gMessageBoxCallbackData into gReport, which Open clears for each new box. A test destroys
// its box itself at the end.
struct EditReport {
  int calls = 0;
  bool cancelled = false;
  std::u16string text;
};
EditReport gReport;

UINT32 gRejections;
UINT64 CountRejection(UINT64, UINT64) {
  gRejections++;
  return 0;
}

// Registered with the address of gMessageBoxCallbackData as its cookie, so an accepted text
// arrives with a non-null cookie and a cancel with null. The text is copied because the global
// buffer is shared.
VOID RecordEdit(VOID *, OBJECT *, VOID *cookie) {
  gReport.calls++;
  gReport.cancelled = cookie == nullptr;
  gReport.text = reinterpret_cast<const char16_t *>(static_cast<CHAR16 *>(gMessageBoxCallbackData.Data));
}

class PopupEditTest : public PopupTest {
 protected:
  // A string question titled "Invalid Password" holding at most `maximum` characters.
  POPUP_EDIT *Open(UINT8 maximum, UINT8 mask, const CHAR16 *text) {
    // The title's string id fills one byte and the next byte is 0, so the id must be below 256.
    // The 4 comes back later as the callback data's Offset.
    const UINT8 op[16] = {0x1C, 16, STR_INVALID_PASSWORD, 0, 0, 0, 1, 0, 1, 0, 4, 0, 0, 0, maximum, 0};
    memcpy(opCode_, op, sizeof(op));
    OBJECT *object = nullptr;
    EXPECT_EQ(gPopupEditMethods.Create(&object), EFI_SUCCESS);
    POPUP_EDIT *edit = reinterpret_cast<POPUP_EDIT *>(object);
    // Set before Initialize has seen the statement, when the box has not yet been given its
    // maximum; an opening text that is too long therefore still has to be cut by the end of Open.
    gPopupEditMethods.SetText(edit, text);
    CONTROL_INFO info{};
    info.HiiHandle = ~static_cast<UINT64>(0);
    info.Flags = CONTROL_FLAG_PARSED;
    info.VariableIndex = 9;
    // The statement is passed as a bare address, so the bytes live in the fixture and not on this
    // function's stack.
    info.Statement = reinterpret_cast<UINT64>(opCode_);
    EXPECT_EQ(object->Methods->Initialize(object, &info), EFI_SUCCESS);
    gPopupEditMethods.SetMaskMode(edit, mask);
    object->Methods->SetCallback(object, nullptr, RecordEdit, &gMessageBoxCallbackData);
    gReport = EditReport{};
    object->Methods->Draw(object);
    FlushScreenBuffer();
    return edit;
  }
  // The status is taken before the redraw, so the caller gets the answer of HandleAction and not
  // that of Draw.
  static EFI_STATUS Key(POPUP_EDIT *edit, UINT16 scan, CHAR16 ch, UINT32 position = 0) {
    ACTION_DATA action{};
    action.Methods = &gActionDataMethods;
    action.Source = ACTION_SOURCE_KEY;
    action.Event.Key.ScanCode = scan;
    action.Event.Key.UnicodeChar = ch;
    action.Event.Key.KeyPosition = position;
    OBJECT *object = &edit->Popup.Control.Object;
    EFI_STATUS status = object->Methods->HandleAction(object, &action);
    object->Methods->Draw(object);
    FlushScreenBuffer();
    return status;
  }
  // Drops the status of each key; a test sees a refused character by its absence from Text.
  static void Type(POPUP_EDIT *edit, const char16_t *text) {
    for (; *text != 0; text++) Key(edit, 0, *text);
  }
  // Reads the first text row inside the frame: one cell in, one row down and two cells narrower. A
  // box 20 wide gives 18 cells, for example eight asterisks and ten blanks.
  static std::string Field(POPUP_EDIT *edit) {
    const CONTROL &c = edit->Popup.Control;
    return Region(c.Left + 1, c.Top + 1, c.Width - 2, 1)[0];
  }
  UINT8 opCode_[16] = {};
};

// A refused key raises the input-rejected extension point.
TEST_F(PopupEditTest, MaskedEntryStopsAtItsMaximumAndRestoresTheScreen) {
  // Entries come in threes: the extension point, the function that calls the handler, and the
  // handler. An entry with HOOK_TABLE_END closes the table.
  const UINT64 table[] = {HOOK_INPUT_REJECTED, reinterpret_cast<UINT64>(&CallHook),
                          reinterpret_cast<UINT64>(&CountRejection), HOOK_TABLE_END,
                          reinterpret_cast<UINT64>(&EmptyHandler), 0};
  SetActiveHookTable(table);
  gRejections = 0;
  // Something has to lie beneath the box, or a restored screen would look the same as a merely
  // blanked one.
  DrawString(30, 12, u"under the edit box", 0x1E);
  FlushAll();
  const Lines before = Region(0, 0, 80, 25);
  POPUP_EDIT *edit = Open(8, 1, u"");
  const CONTROL &c = edit->Popup.Control;
  // The title's 16 characters plus a corner and a line on each side make 20.
  EXPECT_EQ(c.Width, 20) << "the title is wider than the maximum";
  // A string question's title is written from the third cell on.
  EXPECT_EQ(Region(c.Left, c.Top, c.Width, 1)[0], "┌─Invalid Password─┐");
  Type(edit, u"secret12");
  EXPECT_EQ(Field(edit), "********          ");
  EXPECT_EQ(gRejections, 0u);
  Type(edit, u"9");  // the ninth is refused
  EXPECT_EQ(std::u16string(edit->Text), u"secret12");
  Type(edit, u"\x00e9");  // masked entry takes printable ASCII only
  EXPECT_EQ(std::u16string(edit->Text), u"secret12");
  // One for the ninth character and one for the accented letter.
  EXPECT_EQ(gRejections, 2u);
  // The table is a local array, so it must be out of use before the test returns.
  SetActiveHookTable(nullptr);
  EXPECT_EQ(Key(edit, 0, u'\r'), EFI_SUCCESS);
  EXPECT_EQ(gReport.calls, 1);
  EXPECT_FALSE(gReport.cancelled);
  // The callback gets the typed text, not the asterisks that were drawn.
  EXPECT_EQ(gReport.text, u"secret12");
  EXPECT_EQ(gMessageBoxCallbackData.Index, 9u);
  EXPECT_EQ(gMessageBoxCallbackData.Offset, 4u);
  // Width is in bytes: 8 characters of 2 bytes each. Index is the VariableIndex that Open set.
  EXPECT_EQ(gMessageBoxCallbackData.Width, 16u);
  edit->Popup.Control.Object.Methods->Destroy(&edit->Popup.Control.Object, TRUE);
  EXPECT_EQ(Region(0, 0, 80, 25), before);
}

// Follows one text through "boot", "boo" and "boox", then back to "boot" on Esc. The box is active
// while it is being edited and inactive once Esc has closed the edit.
TEST_F(PopupEditTest, EscPutsBackTheOpeningTextAndReportsACancel) {
  POPUP_EDIT *edit = Open(12, 0, u"boot");
  EXPECT_EQ(Field(edit).substr(0, 6), "boot  ");
  Key(edit, 0, 0x08);  // Backspace
  Type(edit, u"x");
  EXPECT_EQ(std::u16string(edit->Text), u"boox");
  EXPECT_EQ(edit->Popup.Control.Active, 1);
  // Keys that carry nothing are ignored; so are the lock keys.
  Key(edit, 0, 0);
  // The record carries a printable letter as well, so it is the key position that makes the box
  // ignore it.
  Key(edit, 0, u'c', KEY_POSITION_CAPS_LOCK);
  EXPECT_EQ(std::u16string(edit->Text), u"boox");
  // Scan code 0x17 is Esc.
  Key(edit, 0x17, 0);
  EXPECT_EQ(std::u16string(edit->Text), u"boot");
  EXPECT_EQ(gReport.calls, 1);
  EXPECT_TRUE(gReport.cancelled);
  EXPECT_EQ(edit->Popup.Control.Active, 0);
  EXPECT_EQ(Field(edit).substr(0, 6), "boot  ");
  // Timer ticks are not for the edit box.
  ACTION_DATA tick{};
  tick.Source = ACTION_SOURCE_TIMER;
  EXPECT_EQ(edit->Popup.Control.Object.Methods->HandleAction(&edit->Popup.Control.Object, &tick), EFI_UNSUPPORTED);
  edit->Popup.Control.Object.Methods->Destroy(&edit->Popup.Control.Object, TRUE);
}

TEST_F(PopupEditTest, ATextLongerThanTheMaximumIsCut) {
  POPUP_EDIT *edit = Open(4, 0, u"far too long");
  // The cut counts characters and not words, so the blank after "far" stays as the fourth.
  EXPECT_EQ(std::u16string(edit->Text), u"far ");
  gPopupEditMethods.SetText(edit, u"another long one");
  EXPECT_EQ(std::u16string(edit->Text), u"anot");
  // A null text empties the box.
  gPopupEditMethods.SetText(edit, nullptr);
  EXPECT_EQ(std::u16string(edit->Text), u"");
  edit->Popup.Control.Object.Methods->Destroy(&edit->Popup.Control.Object, TRUE);
}

TEST_F(PopupEditTest, LongMaximumWrapsOverSeveralRows) {
  POPUP_EDIT *edit = Open(150, 0, u"");
  const CONTROL &c = edit->Popup.Control;
  EXPECT_EQ(c.Width, 70) << "at most the screen width less ten";
  // The frame leaves 68 cells in a row, so 150 characters need three rows (68, 68 and 14), and the
  // frame adds two.
  EXPECT_EQ(c.Height, 5);
  std::u16string typed;
  for (int i = 0; i < 80; i++) typed += static_cast<char16_t>(u'a' + i % 26);
  Type(edit, typed.c_str());
  // The first 68 of the 80 letters fill the first row. Letter 68 is q, since 68 % 26 is 16, and
  // the remaining 12 run from q past z to b.
  EXPECT_EQ(Region(c.Left + 1, c.Top + 2, 12, 1)[0], "qrstuvwxyzab");
  EXPECT_EQ(gEditCursorRow, c.Top + 2u);
  // The cursor stands one cell after the twelfth letter of the second row.
  EXPECT_EQ(gEditCursorColumn, c.Left + 1u + 12u);
  edit->Popup.Control.Object.Methods->Destroy(&edit->Popup.Control.Object, TRUE);
}

}  // namespace
