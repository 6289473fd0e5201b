// The text setup's own units on the host firmware: the layouts and the
// title and version lines, a frame adding and moving between controls, the
// control callbacks, and the password control's dialogue over the cache.
#include "control_condition.h"
#include "engine_utility.h"
#include "popup_fixture.h"
#include "question_controls.h"
#include "setup_engine.h"
#include "setup_string_ids.h"
#include "text_setup.h"
#include "uefi/protocols/rng.h"
#include "uefi_host/misc/host_misc.h"

namespace {

using Lines = std::vector<std::string>;

std::u16string Copy(const CHAR16 *text) {
  std::u16string out(text != nullptr ? reinterpret_cast<const char16_t *>(text) : u"");
  return out;
}

// ---- Title and version lines ----

class TextSetupTest : public PopupTest {};

TEST_F(TextSetupTest, OnlyTheVersionLinesOwnConversionsAreFilledIn) {
  struct Case {
    const char16_t *format;
    const char16_t *expected;
  };
  const Case cases[] = {
      {u"Version %x.%02x.%04x. Copyright (C) %04x", u"Version 2.17.1246. Copyright (C) 2019"},
      {u"%x%02x%04x%04x", u"2171246" u"2019"},
      // Anything else is text: another conversion, one too many or too few,
      // a different width, or a lone '%'.
      {u"Version %s.%02x.%04x. %04x", u"Version %s.%02x.%04x. %04x"},
      {u"%x.%02x.%04x.%04x %x", u"%x.%02x.%04x.%04x %x"},
      {u"%x.%02x.%04x", u"%x.%02x.%04x"},
      {u"%x.%04x.%04x.%04x", u"%x.%04x.%04x.%04x"},
      {u"%x.%02x.%04x.%04x%", u"%x.%02x.%04x.%04x%"},
      {u"%n%n%n%n", u"%n%n%n%n"},
      {u"Version 2.17", u"Version 2.17"},
  };
  for (const Case &c : cases) {
    CHAR16 *text = FormatVersionLine(reinterpret_cast<const CHAR16 *>(c.format), 2, 0x17, 0x1246, 0x2019);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Copy(text), std::u16string(c.expected)) << Utf8(c.format);
    FreePoolAndClear(&text);
  }
  CHAR16 *title = FormatTitleLine(reinterpret_cast<const CHAR16 *>(u"Setup - (C) %04x"), 0x2019);
  EXPECT_EQ(Copy(title), u"Setup - (C) 2019");
  FreePoolAndClear(&title);
  title = FormatTitleLine(reinterpret_cast<const CHAR16 *>(u"Setup %s (C) %04x"), 0x2019);
  EXPECT_EQ(Copy(title), u"Setup %s (C) %04x");
  FreePoolAndClear(&title);
}

TEST_F(TextSetupTest, TitleAndVersionLinesAreFormattedInEveryLanguageOnce) {
  UpdateTitleStringsAllLanguages();
  for (const char16_t *language : {u"en-US", u"de-DE", u"ko-KR"}) {
    CHAR16 *version = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(~0ull), 4, reinterpret_cast<const CHAR16 *>(language));
    CHAR16 *title = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(~0ull), 3, reinterpret_cast<const CHAR16 *>(language));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_NE(Copy(version).find(u"2.17.1246"), std::u16string::npos) << Utf8(Copy(version));
    EXPECT_EQ(Copy(version).find(u'%'), std::u16string::npos);
    EXPECT_NE(Copy(title).find(u"2019"), std::u16string::npos) << Utf8(Copy(title));
    FreePoolAndClear(&version);
    FreePoolAndClear(&title);
  }
  // The formatted lines hold no conversions any more: a second run leaves
  // them as they are.
  CHAR16 *before = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(~0ull), 4, nullptr);
  UpdateTitleStringsAllLanguages();
  CHAR16 *after = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(~0ull), 4, nullptr);
  EXPECT_EQ(Copy(before), Copy(after));
  EXPECT_EQ(Copy(after), u"Version 2.17.1246. Copyright (C) 2019");
  FreePoolAndClear(&before);
  FreePoolAndClear(&after);
}

// ---- Layouts ----

struct LayoutCase {
  uint32_t consoleMode;
  UINT8 labelColumns;
  FRAME_LAYOUT main, help, navigation, bottom;
};

class TextSetupLayoutTest : public TextUiTest, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  uint32_t ConsoleMode() const override { return GetParam().consoleMode; }
};

TEST_P(TextSetupLayoutTest, FramesFollowTheScreenWidth) {
  ASSERT_EQ(SetTextSetupLayout(), EFI_SUCCESS);
  const LayoutCase &c = GetParam();
  EXPECT_EQ(gLabelColumns, c.labelColumns);
  EXPECT_EQ(gControlLeftMargin, 2);
  const FRAME_LAYOUT *expected[] = {&c.main, &c.help, &c.navigation, &c.bottom};
  const UINT32 kinds[] = {FRAME_KIND_MAIN, FRAME_KIND_HELP, FRAME_KIND_NAVIGATION, FRAME_KIND_BOTTOM};
  for (UINT32 k = 0; k < 4; k++) {
    const FRAME_LAYOUT *row = nullptr;
    for (UINT32 i = 0; i < FRAME_COUNT; i++) {
      if (gFrameLayout[i].Kind == kinds[k]) row = &gFrameLayout[i];
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Width, expected[k]->Width) << kinds[k];
    EXPECT_EQ(row->Height, expected[k]->Height) << kinds[k];
    EXPECT_EQ(row->Top, expected[k]->Top) << kinds[k];
    EXPECT_EQ(row->Left, expected[k]->Left) << kinds[k];
  }
  gFrameLayout = gFrameLayout80x24;
  gLabelColumns = 24;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, TextSetupLayoutTest,
    ::testing::Values(LayoutCase{0, 24, {0, 1, 0, {}, 51, 20, 3, 1, 0, 0, {}}, {2, 1, 0, {}, 25, 9, 3, 54, 0, 0, {}},
                                 {3, 1, 0, {}, 25, 9, 13, 54, 0, 0, {}}, {5, 1, 0, {}, 80, 1, 23, 0, 0, 0, {}}},
                      LayoutCase{2, 37, {0, 1, 0, {}, 64, 26, 3, 1, 0, 0, {}}, {2, 1, 0, {}, 32, 11, 3, 67, 0, 0, {}},
                                 {3, 1, 0, {}, 32, 13, 16, 67, 0, 0, {}}, {5, 1, 0, {}, 100, 1, 30, 0, 0, 0, {}}}));

// ---- A frame of password controls over a small variable cache ----

// Variable 0 an ordinary store, 5 the protected password store.
constexpr UINT32 kPlainVariable = 0;
constexpr UINT32 kPasswordVariable = 5;

int gDestroyCalls;
EFI_STATUS (*gRealPasswordDestroy)(OBJECT *, BOOLEAN);
EFI_STATUS CountingDestroy(OBJECT *object, BOOLEAN freeRecord) {
  gDestroyCalls++;
  return gRealPasswordDestroy(object, freeRecord);
}

class PasswordFrameTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    cache_ = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(6 * sizeof(VARIABLE_CACHE_ENTRY)));
    for (UINT32 i = 0; i < 6; i++) {
      cache_[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(64));
      cache_[i].Size = 64;
    }
    gVariableCache = cache_;
    gVariableCacheEntries = 6;
    OBJECT *object = nullptr;
    ASSERT_EQ(gFrameMethods.Create(&object), EFI_SUCCESS);
    frame_ = reinterpret_cast<FRAME *>(object);
    frame_->PageId = 1;
    ASSERT_EQ(object->Methods->Initialize(object, &gFrameLayout80x24[2]), EFI_SUCCESS);
  }
  void TearDown() override {
    frame_->Object.Methods->Destroy(&frame_->Object, TRUE);
    gVariableCache = nullptr;
    gVariableCacheEntries = 0;
    for (UINT32 i = 0; i < 6; i++) FreePoolAndClear(&cache_[i].Buffer);
    FreePoolAndClear(&cache_);
    PopupTest::TearDown();
  }
  // A password question of 1 to 8 characters at offset 0 of `variable`.
  CONTROL_INFO Question(UINT32 variable, UINT8 *op, UINT16 questionId) {
    const UINT8 bytes[17] = {0x08, 17, STR_YES, 0, 0, 0, static_cast<UINT8>(questionId), 0, 1, 0, 0, 0, 0, 1, 0, 8, 0};
    memcpy(op, bytes, sizeof(bytes));
    CONTROL_INFO info{};
    info.HiiHandle = ~static_cast<UINT64>(0);
    info.VariableIndex = variable;
    info.QuestionId = questionId;
    info.Type = CONTROL_TYPE_PASSWORD;
    info.Flags = CONTROL_FLAG_PARSED;
    info.PageNumber = 1;
    info.Statement = reinterpret_cast<UINT64>(op);
    return info;
  }
  PASSWORD *Control(UINT32 index) { return reinterpret_cast<PASSWORD *>(frame_->Controls[index]); }
  std::u16string Stored(UINT32 variable) const {
    return std::u16string(reinterpret_cast<const char16_t *>(cache_[variable].Buffer));
  }
  EFI_STATUS Press(UINT16 scan, CHAR16 ch) {
    ACTION_DATA action{};
    action.Methods = &gActionDataMethods;
    action.Source = ACTION_SOURCE_KEY;
    action.Event.Key.ScanCode = scan;
    action.Event.Key.UnicodeChar = ch;
    return frame_->Object.Methods->HandleAction(&frame_->Object, &action);
  }
  // The stored field holds `text` in its encoded form, not in the clear.
  bool Holds(PASSWORD *password, const char16_t *text) {
    return Stored(kPasswordVariable) != text &&
           CheckCurrentPassword(password, reinterpret_cast<const CHAR16 *>(text));
  }
  static std::vector<HostKey> Typed(const char *text) {
    std::vector<HostKey> keys;
    for (const char *c = text; *c != 0; c++) keys.push_back({0, static_cast<uint16_t>(*c), 0, 0});
    keys.push_back(kEnter);
    return keys;
  }

  // ChangePassword with each entry typed and ended with Enter, then
  // `enters` more Enters for boxes; true when it read every key.
  bool Dialogue(PASSWORD *password, std::vector<const char *> entries, size_t enters) {
    std::vector<HostKey> keys;
    for (const char *entry : entries) {
      for (const HostKey &k : Typed(entry)) keys.push_back(k);
    }
    keys.insert(keys.end(), enters, kEnter);
    script_.Start(keys);
    EFI_STATUS status = ChangePassword(password);
    script_.Stop();
    return status == EFI_SUCCESS && script_.Typed() == keys.size();
  }
  // A timer's notify: adds the console's text to the string `context`
  // points to.
  static VOID EFIAPI LookAtTheScreen(EFI_EVENT, VOID *context) {
    for (const std::string &line : Region(0, 0, 80, 25)) *static_cast<std::string *>(context) += line + " ";
  }

  VARIABLE_CACHE_ENTRY *cache_ = nullptr;
  FRAME *frame_ = nullptr;
  UINT8 ops_[4][17] = {};
};

TEST_F(PasswordFrameTest, AddControlKeepsKnownClassesAndFreesOnesThatFailToInitialize) {
  CONTROL_INFO good = Question(kPasswordVariable, ops_[0], 1);
  EXPECT_EQ(gFrameMethods.AddControl(frame_, &good), EFI_SUCCESS);
  ASSERT_EQ(frame_->ControlCount, 1u);
  EXPECT_EQ(frame_->Controls[0]->Left, 1 + 2);
  EXPECT_EQ(frame_->Controls[0]->Top, 3);
  EXPECT_EQ(frame_->Controls[0]->Width, 51 - 2 - 2);
  EXPECT_EQ(gCurrentFrame, frame_);

  // No class shows control type 0 (counted as skipped) or an inconsistent-if.
  CONTROL_INFO none = good;
  none.Type = CONTROL_TYPE_NONE;
  EXPECT_EQ(gFrameMethods.AddControl(frame_, &none), EFI_UNSUPPORTED);
  none.Type = CONTROL_TYPE_INCONSISTENT_IF;
  EXPECT_EQ(gFrameMethods.AddControl(frame_, &none), EFI_UNSUPPORTED);
  EXPECT_EQ(frame_->SkippedCount, 1u);

  // A record without its statement fails Initialize: the control is
  // destroyed with its record, not kept.
  gRealPasswordDestroy = gPasswordMethods.Destroy;
  gPasswordMethods.Destroy = CountingDestroy;
  gDestroyCalls = 0;
  CONTROL_INFO broken = good;
  broken.Statement = 0;
  EXPECT_EQ(gFrameMethods.AddControl(frame_, &broken), EFI_UNSUPPORTED);
  gPasswordMethods.Destroy = gRealPasswordDestroy;
  EXPECT_EQ(gDestroyCalls, 1);
  EXPECT_EQ(frame_->ControlCount, 1u);
}

TEST_F(PasswordFrameTest, UpAndDownWrapAroundAndSkipControlsThatRefuseTheFocus) {
  for (UINT16 i = 0; i < 3; i++) {
    CONTROL_INFO info = Question(kPasswordVariable, ops_[i], static_cast<UINT16>(i + 1));
    ASSERT_EQ(gFrameMethods.AddControl(frame_, &info), EFI_SUCCESS);
  }
  FrameSelectFirstControl(frame_);
  EXPECT_EQ(frame_->CurrentControl, 0u);
  // The middle one is greyed by its user-access bits: it keeps its row but
  // cannot take the focus.
  gPasswordAccessLevel = PASSWORD_ACCESS_USER;
  frame_->Controls[1]->ControlInfo.Flags |= USER_ACCESS_GRAYED << CONTROL_USER_ACCESS_SHIFT;
  EXPECT_EQ(Press(0x02, 0), EFI_SUCCESS);  // Down
  EXPECT_EQ(frame_->CurrentControl, 2u);
  EXPECT_EQ(Press(0x02, 0), EFI_SUCCESS);
  EXPECT_EQ(frame_->CurrentControl, 0u) << "Down on the last wraps to the first";
  EXPECT_EQ(Press(0x01, 0), EFI_SUCCESS);  // Up
  EXPECT_EQ(frame_->CurrentControl, 2u);
  EXPECT_EQ(frame_->Controls[2]->HasFocus, 1);
  EXPECT_EQ(frame_->Controls[0]->HasFocus, 0);
  EXPECT_EQ(Press(0, u'x'), EFI_UNSUPPORTED) << "other keys are not the frame's";

  ASSERT_EQ(frame_->Object.Methods->Draw(&frame_->Object), EFI_SUCCESS);
  FlushScreenBuffer();
  const Lines rows = Region(3, 3, 20, 3);
  EXPECT_EQ(rows[0].substr(0, 3), "Yes");
  EXPECT_EQ(rows[2].substr(0, 3), "Yes");
  gPasswordAccessLevel = 0;
}

TEST_F(PasswordFrameTest, AnotherFormSetsPasswordIsStoredAsTypedAndTheSetupsEncoded) {
  CONTROL_INFO plain = Question(kPlainVariable, ops_[0], 1);
  CONTROL_INFO guarded = Question(kPasswordVariable, ops_[1], 2);
  ASSERT_EQ(gFrameMethods.AddControl(frame_, &plain), EFI_SUCCESS);
  ASSERT_EQ(gFrameMethods.AddControl(frame_, &guarded), EFI_SUCCESS);
  CHAR16 typed[8] = {u's', u'e', u'c', u'r', u'e', u't', 0, 0};
  CONTROL_CALLBACK_DATA data = {7, 40, kPlainVariable, 0, sizeof(typed), 0, typed};
  PasswordControlCallback(frame_, &frame_->Controls[0]->Object, &data);
  EXPECT_EQ(Stored(kPlainVariable), u"secret") << "the form the other driver reads";
  data.Index = kPasswordVariable;
  PasswordControlCallback(frame_, &frame_->Controls[1]->Object, &data);
  EXPECT_FALSE(Stored(kPasswordVariable).empty());
  EXPECT_NE(Stored(kPasswordVariable).find(u"secret"), 0u) << "stored encoded";
  EXPECT_TRUE(CheckCurrentPassword(Control(1), reinterpret_cast<const CHAR16 *>(u"secret")));
}

// The dialogue serves another form set's question as well, with its case
// kept: each row types its keys into the dialogue over the question that
// holds "secret", then the stored text is checked.
TEST_F(PasswordFrameTest, TheDialogueChangesAnotherFormSetsPasswordAsTyped) {
  CONTROL_INFO plain = Question(kPlainVariable, ops_[0], 1);
  ASSERT_EQ(gFrameMethods.AddControl(frame_, &plain), EFI_SUCCESS);
  struct Row {
    const char *name;
    std::vector<const char *> entries;  // each typed and ended with Enter
    bool boxAtTheEnd;                   // an "Invalid Password" box answered with Enter
    const char16_t *stored;
  };
  const Row rows[] = {
      {"a wrong current password", {"SECRET"}, true, u"secret"},
      {"a confirmation in another case", {"secret", "abc", "ABC"}, true, u"secret"},
      {"the new one as typed", {"secret", "abc", "abc"}, false, u"abc"},
  };
  CHAR16 first[8] = {u's', u'e', u'c', u'r', u'e', u't', 0, 0};
  CONTROL_CALLBACK_DATA data = {7, 40, kPlainVariable, 0, sizeof(first), 0, first};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    PasswordControlCallback(frame_, &frame_->Controls[0]->Object, &data);
    ASSERT_EQ(Stored(kPlainVariable), u"secret");
    EXPECT_TRUE(Dialogue(Control(0), row.entries, row.boxAtTheEnd ? 1 : 0));
    EXPECT_EQ(Stored(kPlainVariable), row.stored);
  }
}

// Without the platform's random number protocol no salt can be made: the
// change is refused with a box that says why, and the old password stays.
TEST_F(PasswordFrameTest, WithoutARandomNumberSourceTheSetupPasswordStaysAndTheScreenSaysWhy) {
  CONTROL_INFO info = Question(kPasswordVariable, ops_[0], 1);
  ASSERT_EQ(gFrameMethods.AddControl(frame_, &info), EFI_SUCCESS);
  PASSWORD *password = Control(0);
  ASSERT_TRUE(Dialogue(password, {"abc", "abc"}, 0));
  ASSERT_TRUE(Holds(password, u"ABC"));

  EFI_HANDLE rng = nullptr;
  UINTN size = sizeof(rng);
  ASSERT_EQ(gBS->LocateHandle(ByProtocol, &EFI_RNG_PROTOCOL_GUID, nullptr, &size, &rng), EFI_SUCCESS);
  ASSERT_EQ(gBS->UninstallProtocolInterface(rng, &EFI_RNG_PROTOCOL_GUID, HostRandomNumberGenerator()), EFI_SUCCESS);
  const std::vector<uint8_t> before(cache_[kPasswordVariable].Buffer, cache_[kPasswordVariable].Buffer + 16);
  // The screen is read on every tick while the dialogue runs.
  std::string seen;
  EFI_EVENT watch = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LookAtTheScreen, &seen, &watch),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(watch, TimerPeriodic, 1000000), EFI_SUCCESS);
  EXPECT_TRUE(Dialogue(password, {"abc", "new1", "new1"}, 1));  // and Enter for the box
  gBS->CloseEvent(watch);
  EXPECT_NE(seen.find("random number source"), std::string::npos) << seen;
  EXPECT_EQ(std::vector<uint8_t>(cache_[kPasswordVariable].Buffer, cache_[kPasswordVariable].Buffer + 16), before);
  EXPECT_TRUE(Holds(password, u"ABC")) << "the old password is kept";
}

TEST_F(PasswordFrameTest, TheDialogueUpperCasesSetupPasswordsAndChecksTheCurrentOne) {
  CONTROL_INFO info = Question(kPasswordVariable, ops_[0], 1);
  ASSERT_EQ(gFrameMethods.AddControl(frame_, &info), EFI_SUCCESS);
  PASSWORD *password = Control(0);

  // New 'abc', confirmation 'ABC': both upper-cased, accepted.
  std::vector<HostKey> keys = Typed("abc");
  for (const HostKey &k : Typed("ABC")) keys.push_back(k);
  script_.Start(keys);
  EXPECT_EQ(ChangePassword(password), EFI_SUCCESS);
  script_.Stop();
  EXPECT_TRUE(Holds(password, u"ABC"));
  EXPECT_EQ(Copy(password->AcceptedPassword), u"ABC");

  EXPECT_TRUE(CheckCurrentPassword(password, reinterpret_cast<const CHAR16 *>(u"abc")));
  EXPECT_FALSE(CheckCurrentPassword(password, reinterpret_cast<const CHAR16 *>(u"abd")));

  // A wrong current password shows "Invalid Password" (answered with Enter)
  // and changes nothing.
  keys = Typed("xyz");
  keys.push_back(kEnter);
  script_.Start(keys);
  EXPECT_EQ(ChangePassword(password), EFI_SUCCESS);
  script_.Stop();
  EXPECT_EQ(script_.Typed(), keys.size());
  EXPECT_TRUE(Holds(password, u"ABC"));

  // Current right, then a confirmation that differs: refused.
  keys = Typed("abc");
  for (const HostKey &k : Typed("new1")) keys.push_back(k);
  for (const HostKey &k : Typed("new2")) keys.push_back(k);
  keys.push_back(kEnter);
  script_.Start(keys);
  EXPECT_EQ(ChangePassword(password), EFI_SUCCESS);
  script_.Stop();
  EXPECT_TRUE(Holds(password, u"ABC"));

  // An empty new password asks "Clear Old Password. Continue?"; Yes clears
  // it without asking for a confirmation.
  keys = Typed("abc");
  keys.push_back(kEnter);  // the empty new password
  keys.push_back(kEnter);  // Yes
  script_.Start(keys);
  EXPECT_EQ(ChangePassword(password), EFI_SUCCESS);
  script_.Stop();
  EXPECT_EQ(script_.Typed(), keys.size());
  EXPECT_EQ(Stored(kPasswordVariable), u"");
}

// ---- Function keys ----

TEST(TextSetupHotkeys, TheGraphicalSetupsFunctionKeysWithoutShift) {
  struct Case {
    UINT16 scan;
    CHAR16 ch;
    UINT32 shift;
    BOOLEAN expected;
  };
  const Case cases[] = {
      {0x14, 0, 0, TRUE},            // F10
      {0x0B, 0, 0, TRUE},            // F1
      {0x17, 0, 0, TRUE},            // Esc
      {0x14, 0, 0x80000004, FALSE},  // Ctrl+F10
      {0x18, 0, 0, FALSE},           // not in the table
      {0x14, u'a', 0, FALSE},
  };
  for (const Case &c : cases) {
    KEY_DATA_RECORD key{};
    key.ScanCode = c.scan;
    key.UnicodeChar = c.ch;
    key.ShiftState = c.shift;
    EXPECT_EQ(IsSetupHotkey(&key), c.expected) << c.scan;
  }
}

}  // namespace
