// The text-entry box typed into on a key script: field filters, focus
// moves, the result written back only on confirmation, and the screen put
// back afterwards.
#include "engine_utility.h"
#include "popup_fixture.h"
#include "post_popups.h"
#include "setup_string_ids.h"

namespace {

using Lines = std::vector<std::string>;

// Makes one keystroke per character with scan code 0; keys such as Down carry a scan code and no
// character instead.
std::vector<HostKey> Keys(const char16_t *text) {
  std::vector<HostKey> keys;
  for (; *text != 0; text++) keys.push_back({0, *text, 0, 0});
  return keys;
}

class TextEntryTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    memset(first_, 0, sizeof(first_));
    memset(second_, 0, sizeof(second_));
    // The first field starts with text in it, which shows that typing adds to what is there.
    first_[0] = u'9';
    // The lengths 4 and 6 leave one element of each buffer for the terminating null.
    fields_[0] = {STR_YES, 4, 1, 0, first_};   // digits
    fields_[1] = {STR_NO, 6, 3, 1, second_};   // letters and digits, masked
  }
  CHAR16 first_[5];
  CHAR16 second_[7];
  TEXT_ENTRY_FIELD fields_[2];
};

TEST_F(TextEntryTest, FieldsFilterWhatIsTypedAndEnterConfirms) {
  const Lines before = Region(0, 0, 80, 25);
  // The digit filter drops 'a', so "9" becomes "9123", exactly the four characters allowed. The
  // Enter that follows only moves to the second field.
  std::vector<HostKey> keys = Keys(u"12a3");
  keys.push_back(kEnter);
  // '!' and '.' are dropped, leaving "pw"; Backspace takes the 'w' and the 'x' then gives "px".
  for (const HostKey &k : Keys(u"pw!.")) keys.push_back(k);
  keys.push_back({0, 0x08, 0, 0});  // Backspace
  for (const HostKey &k : Keys(u"x")) keys.push_back(k);
  Lines shown;
  keys.push_back({0, 0, 0, 0});  // a partial key: nothing happens
  // Enter on the last field confirms the whole box.
  keys.push_back(kEnter);
  script_.Start(keys, [&] { shown = Region(0, 0, 80, 25); });
  ASSERT_EQ(PopupTextEntryBox(~static_cast<UINT64>(0), STR_ENTERING_BOOT_MENU, fields_, 2, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(first_), u"9123");
  EXPECT_EQ(std::u16string(second_), u"px");
  EXPECT_EQ(gTextEntryResult, 0);
  std::string all;
  for (const auto &line : shown) all += line + "\n";
  // The screen was captured before the typed keys took effect, so the first field shows only its
  // old "9", padded to its length of 4.
  EXPECT_NE(all.find("Yes [9   ]"), std::string::npos) << all;
  EXPECT_NE(all.find("No [      ]"), std::string::npos) << all;
  EXPECT_NE(all.find("Entering Boot Menu..."), std::string::npos) << all;
  EXPECT_EQ(Region(0, 0, 80, 25), before);
}

TEST_F(TextEntryTest, EscLeavesTheCallersBuffersAlone) {
  std::vector<HostKey> keys = Keys(u"55");
  keys.push_back({0x02, 0, 0, 0});  // Down
  for (const HostKey &k : Keys(u"abc")) keys.push_back(k);
  keys.push_back(kEsc);
  script_.Start(keys);
  EXPECT_EQ(PopupTextEntryBox(~static_cast<UINT64>(0), STR_ENTERING_BOOT_MENU, fields_, 2, nullptr), EFI_ABORTED);
  // The edits would have made "955" and "abc", but they live in the box's own copies until it is
  // confirmed.
  EXPECT_EQ(std::u16string(first_), u"9");
  EXPECT_EQ(std::u16string(second_), u"");
}

BOOLEAN OnlyUpperCase(UINT16, CHAR16 ch, CHAR16 *) { return ch >= u'A' && ch <= u'Z'; }

TEST_F(TextEntryTest, TheCallbackDecidesForItsKindAndBadCallsAreRefused) {
  // Kind 4 hands each character to the callback, which keeps only 'B' and 'D' of "aBcD".
  fields_[0].InputKind = 4;
  fields_[0].Text[0] = 0;
  std::vector<HostKey> keys = Keys(u"aBcD");
  keys.push_back({0x06, 0, 0, 0});  // End: the last field
  keys.push_back(kEnter);
  script_.Start(keys);
  ASSERT_EQ(PopupTextEntryBox(~static_cast<UINT64>(0), 0xFFFF, fields_, 2, OnlyUpperCase), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(first_), u"BD");
  // The refused calls below run without a script, so none of them may wait for a key.
  script_.Stop();

  EXPECT_EQ(PopupTextEntryBox(0, STR_YES, fields_, 2, nullptr), EFI_UNSUPPORTED);
  fields_[1].Text = nullptr;
  EXPECT_EQ(PopupTextEntryBox(~static_cast<UINT64>(0), STR_YES, fields_, 2, nullptr), EFI_INVALID_PARAMETER);
  // The buffer is put back so that the next call can fail only for its width. second_ holds 7
  // characters, so the refusal has to come before anything is written.
  fields_[1].Text = second_;
  fields_[1].MaximumLength = 200;  // wider than the screen
  EXPECT_EQ(PopupTextEntryBox(~static_cast<UINT64>(0), STR_YES, fields_, 2, nullptr), EFI_UNSUPPORTED);
}

}  // namespace
