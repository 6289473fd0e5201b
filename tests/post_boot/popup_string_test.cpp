// The popup string control over the variable cache: its prompt and value
// on screen, an edit accepted and written back through the callback, a
// cancel, and a text outside the question's length limits.
#include "engine_utility.h"
#include "form_seams.h"
#include "ifr_expression_services.h"
#include "popup_fixture.h"
#include "setup_string_ids.h"

namespace {

using Lines = std::vector<std::string>;

// Binds one popup string control to a one-entry variable cache whose text "abc" sits at byte 4.
// Select hands the control an Enter; the control opens the edit box and returns when it has
// closed, so the keys must be on script_ beforehand. An accepted text passes through WriteValue
// into the cache, where Stored reads it back. The status, the callback count and the stored text
// together tell an edit, a cancel and a refusal apart.
int gValueCallbacks;
// Gets gPopupStringCallbackData as its cookie and writes the value to the place named there, so
// the control itself need not know where the value is kept.
VOID WriteValue(VOID *, OBJECT *, VOID *cookie) {
  gValueCallbacks++;
  const CONTROL_CALLBACK_DATA *data = static_cast<const CONTROL_CALLBACK_DATA *>(cookie);
  SetSetupValue(data->Index, data->Offset, data->Width, data->Data);
}

class PopupStringTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    cache_ = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(sizeof(VARIABLE_CACHE_ENTRY)));
    cache_->Buffer = static_cast<UINT8 *>(AllocZeroedPool(32));
    cache_->Size = 32;
    // Copies the three letters without a terminator; the zeroed buffer supplies it.
    memcpy(cache_->Buffer + 4, u"abc", 6);
    gVariableCache = cache_;
    gVariableCacheEntries = 1;
    // A string question "Yes" of 2 to 8 characters at offset 4 of variable 0.
    const UINT8 op[16] = {0x1C, 16, STR_YES, 0, 0, 0, 1, 0, 1, 0, 4, 0, 0, 2, 8, 0};
    // The control is given the address of these bytes, so they have to last as long as the
    // fixture.
    memcpy(opCode_, op, sizeof(op));
    OBJECT *object = nullptr;
    ASSERT_EQ(gPopupStringMethods.Create(&object), EFI_SUCCESS);
    control_ = reinterpret_cast<POPUP_STRING *>(object);
    CONTROL_INFO info{};
    info.HiiHandle = ~static_cast<UINT64>(0);
    info.Flags = CONTROL_FLAG_PARSED;
    info.Type = CONTROL_TYPE_POPUP_STRING;
    info.Statement = reinterpret_cast<UINT64>(opCode_);
    gPopupStringMethods.SetDimensions(&control_->Control, 50, 1);
    gPopupStringMethods.SetPosition(&control_->Control, 2, 5);
    ASSERT_EQ(object->Methods->Initialize(object, &info), EFI_SUCCESS);
    object->Methods->SetCallback(object, nullptr, WriteValue, &gPopupStringCallbackData);
    gValueCallbacks = 0;
  }
  void TearDown() override {
    // The control goes first, while the cache it works on is still there.
    control_->Control.Object.Methods->Destroy(&control_->Control.Object, TRUE);
    gVariableCache = nullptr;
    gVariableCacheEntries = 0;
    // The buffer is freed before the entry, because the entry holds the pointer to it.
    FreePoolAndClear(&cache_->Buffer);
    FreePoolAndClear(&cache_);
    PopupTest::TearDown();
  }
  void Draw() {
    control_->Control.Object.Methods->Draw(&control_->Control.Object);
    FlushScreenBuffer();
  }
  EFI_STATUS Select() {
    ACTION_DATA action{};
    action.Methods = &gActionDataMethods;
    action.Source = ACTION_SOURCE_KEY;
    action.Event.Key.UnicodeChar = u'\r';
    return control_->Control.Object.Methods->HandleAction(&control_->Control.Object, &action);
  }
  std::u16string Stored() const { return std::u16string(reinterpret_cast<const char16_t *>(cache_->Buffer + 4)); }

  VARIABLE_CACHE_ENTRY *cache_ = nullptr;
  POPUP_STRING *control_ = nullptr;
  UINT8 opCode_[16] = {};
};

TEST_F(PopupStringTest, ShowsPromptAndValueAndTakesAnEdit) {
  Draw();
  EXPECT_EQ(Region(2, 5, 30, 1)[0], "Yes                     abc   ");
  EXPECT_EQ(control_->MaximumLength, 8);
  const Lines before = Region(0, 0, 80, 25);
  Lines shown;
  // Backspace turns "abc" into "ab", and x and y make it "abxy". The second argument takes its
  // picture of the screen while Select is still running.
  script_.Start({{0, 0x08, 0, 0}, {0, u'x', 0, 0}, {0, u'y', 0, 0}, kEnter},
                [&] { shown = Region(0, 0, 80, 25); });
  EXPECT_EQ(Select(), EFI_SUCCESS);
  EXPECT_EQ(gValueCallbacks, 1);
  EXPECT_EQ(Stored(), u"abxy");
  EXPECT_NE(shown, before) << "the edit box was on screen";
  EXPECT_EQ(Region(0, 0, 80, 25), before) << "and is gone again";
  Draw();
  // The value column starts 24 cells after the control's left edge at column 2.
  EXPECT_EQ(Region(26, 5, 6, 1)[0], "abxy  ");
}

// An interactive question whose form callback fails (its package list has
// no driver with a Config Access protocol) gets its old value back in the
// cache and on screen.
TEST_F(PopupStringTest, AFailedChangingCallbackRestoresTheOldValue) {
  // Changed after Initialize, so the test depends on the control reading ControlInfo when the key
  // arrives and not from an earlier copy.
  control_->Control.ControlInfo.Flags |= CONTROL_FLAG_INTERACTIVE;
  control_->Control.ControlInfo.HiiHandle = gSetupHiiHandle;
  script_.Start({{0, u'x', 0, 0}, kEnter});
  EXPECT_EQ(Select(), EFI_ABORTED);
  // The count stays at 1 because the old value is put back without a second call of the callback.
  EXPECT_EQ(gValueCallbacks, 1) << "the entry was written first";
  EXPECT_EQ(Stored(), u"abc");
  Draw();
  EXPECT_EQ(Region(26, 5, 6, 1)[0], "abc   ");
}

// A cancel also returns EFI_SUCCESS; what sets it apart from an accepted edit is that the callback
// was not called.
TEST_F(PopupStringTest, EscKeepsTheValue) {
  script_.Start({{0, u'z', 0, 0}, kEsc});
  EXPECT_EQ(Select(), EFI_SUCCESS);
  EXPECT_EQ(gValueCallbacks, 0);
  EXPECT_EQ(Stored(), u"abc");
}

TEST_F(PopupStringTest, ATextBelowTheMinimumIsRefusedWithAMessage) {
  // Three Backspaces and one letter leave one character; the range message
  // is answered with Enter.
  script_.Start({{0, 0x08, 0, 0}, {0, 0x08, 0, 0}, {0, 0x08, 0, 0}, {0, u'q', 0, 0}, kEnter, kEnter});
  // Unlike a cancel, a text that is too short ends in EFI_ABORTED, and before anything was
  // written.
  EXPECT_EQ(Select(), EFI_ABORTED);
  EXPECT_EQ(gValueCallbacks, 0);
  EXPECT_EQ(Stored(), u"abc");
  // Four editing keys, the Enter that closes the box and the Enter for the message: all six being
  // typed shows that the message did wait for its answer.
  EXPECT_EQ(script_.Typed(), 6u);
}

TEST_F(PopupStringTest, ReadOnlyAndOtherKeysAreRefused) {
  ACTION_DATA action{};
  action.Methods = &gActionDataMethods;
  action.Source = ACTION_SOURCE_KEY;
  action.Event.Key.ScanCode = 0x02;  // Down
  EXPECT_EQ(control_->Control.Object.Methods->HandleAction(&control_->Control.Object, &action), EFI_UNSUPPORTED);
  control_->Control.ControlInfo.Flags |= CONTROL_FLAG_READ_ONLY;
  // The same Enter that opens the box in the other tests is now turned away, so no script is
  // needed.
  EXPECT_EQ(Select(), EFI_UNSUPPORTED);
  UINT16 height = 0;
  EXPECT_EQ(gPopupStringMethods.GetControlHeight(&control_->Control, nullptr, &height), EFI_SUCCESS);
  EXPECT_EQ(height, 1);
}

}  // namespace
