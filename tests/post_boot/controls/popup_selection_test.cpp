// The popup selection control on one-of and checkbox questions: the current
// option in brackets, stepping with '+' and '-', the list box on Enter, a
// stored value that matches no option, and conditions on another question.
#include "boot_option.h"
#include "controls_fixture.h"

namespace controls_test {
namespace {

class PopupSelectionTest : public ControlsTest {};

TEST_F(PopupSelectionTest, StepsThroughTheOptionsAndWraps) {
  Store(0, {2});
  CONTROL *mode = AddQuestion(0x10, 5);
  EXPECT_EQ(Draw(mode), EFI_SUCCESS);
  EXPECT_EQ(Row(5, 3, 32), "Mode                    [Two]   ");
  struct Step {
    HostKey key;
    uint8_t stored;
    const char *shown;
  } steps[] = {
      {Char(u'+'), 3, "[Three]"}, {Char(u'+'), 1, "[One]  "}, {Char(u'-'), 3, "[Three]"}, {Char(u'-'), 2, "[Two]  "},
  };
  for (const Step &step : steps) {
    EXPECT_EQ(Press(mode, step.key), EFI_SUCCESS);
    EXPECT_EQ(Cached(0, 1), Bytes{step.stored});
    Draw(mode);
    EXPECT_EQ(Row(5, 27, 7), step.shown);
  }
  EXPECT_EQ(gValueWrites, 4);
  EXPECT_EQ(Press(mode, kDown), EFI_UNSUPPORTED) << "the frame moves the focus";
}

// A cached value that matches no option is repaired: the default's option
// when the question has one, else the smallest value.
TEST_F(PopupSelectionTest, AValueOfNoOptionIsRepairedInTheCache) {
  Store(0, {5});
  CONTROL *mode = AddQuestion(0x10, 5);
  Draw(mode);
  EXPECT_EQ(Row(5, 27, 5), "[Two]");
  EXPECT_EQ(Cached(0, 1), Bytes{2});

  CONTROL_INFO without = *Record(0x10);
  without.DefaultWidth = 0;
  Store(0, {5});
  CONTROL *plain = Add(&without, 6);
  Draw(plain);
  EXPECT_EQ(Row(6, 27, 5), "[One]");
  EXPECT_EQ(Cached(0, 1), Bytes{1});

  // A 4-byte one-of (options 0x10000, 0x20000 default, 0x30000) gets its
  // whole width written, and its default is matched at that width.
  Store(40, {0x78, 0x56, 0x34, 0x12});
  CONTROL *wide = AddQuestion(0x16, 7);
  Draw(wide);
  EXPECT_EQ(Row(7, 27, 5), "[Two]");
  EXPECT_EQ(Cached(40, 4), (Bytes{0x00, 0x00, 0x02, 0x00}));
  CONTROL_INFO wideWithout = *Record(0x16);
  wideWithout.DefaultWidth = 0;
  Store(40, {0x78, 0x56, 0x34, 0x12});
  CONTROL *widePlain = Add(&wideWithout, 8);
  Draw(widePlain);
  EXPECT_EQ(Row(8, 27, 5), "[One]");
  EXPECT_EQ(Cached(40, 4), (Bytes{0x00, 0x00, 0x01, 0x00}));
}

TEST_F(PopupSelectionTest, EnterOpensTheListAndAChoiceIsWritten) {
  Store(0, {1});
  CONTROL *mode = AddQuestion(0x10, 5);
  Draw(mode);
  const auto before = Region(0, 0, 80, 25);
  ASSERT_EQ(Press(mode, kEnter), EFI_SUCCESS);
  EXPECT_EQ(mode->Active, 1) << "the frame now sends everything to this control";
  FlushScreenBuffer();
  // The list box is centred and shows the options with the selection on the
  // current one.
  const auto shown = Region(0, 0, 80, 25);
  std::string all;
  for (const auto &line : shown) all += line + "\n";
  EXPECT_NE(all.find("Mode"), std::string::npos) << all;
  EXPECT_NE(all.find("Three"), std::string::npos) << all;
  EXPECT_EQ(Press(mode, kDown), EFI_SUCCESS);
  EXPECT_EQ(Press(mode, kDown), EFI_SUCCESS);
  EXPECT_EQ(Cached(0, 1), Bytes{1}) << "nothing is written while the list is open";
  EXPECT_EQ(Press(mode, kEnter), EFI_SUCCESS);
  EXPECT_EQ(mode->Active, 0);
  EXPECT_EQ(Cached(0, 1), Bytes{3});
  FlushScreenBuffer();
  EXPECT_EQ(Region(0, 0, 80, 25), before) << "the list box put back what it covered";
}

TEST_F(PopupSelectionTest, EscClosesTheListWithoutWriting) {
  Store(0, {2});
  CONTROL *mode = AddQuestion(0x10, 5);
  ASSERT_EQ(Press(mode, kEnter), EFI_SUCCESS);
  EXPECT_EQ(Press(mode, kDown), EFI_SUCCESS);
  EXPECT_EQ(Press(mode, kEsc), EFI_SUCCESS);
  EXPECT_EQ(mode->Active, 0);
  EXPECT_EQ(gValueWrites, 0);
  EXPECT_EQ(Cached(0, 1), Bytes{2});
}

// Page Down and Page Up move the list's selection by its height less 3
// (here 5 - 3 = 2 options), stopping at the first and the last.
TEST_F(PopupSelectionTest, PagingInTheOptionList) {
  Store(0, {1});
  POPUP_SEL_CONTROL *mode = AddQuestion<POPUP_SEL_CONTROL>(0x10, 5);
  ASSERT_EQ(Press(&mode->Control, kEnter), EFI_SUCCESS);
  ASSERT_NE(mode->ListBox, nullptr);
  EXPECT_EQ(mode->ListBox->Popup.Control.Height, 5);
  const HostKey pageDown = {0x0A, 0, 0, 0}, pageUp = {0x09, 0, 0, 0};
  EXPECT_EQ(Press(&mode->Control, pageDown), EFI_SUCCESS);
  EXPECT_EQ(mode->ListBox->Selection, 2);
  EXPECT_EQ(Press(&mode->Control, pageDown), EFI_SUCCESS);
  EXPECT_EQ(mode->ListBox->Selection, 2) << "clamped to the last";
  EXPECT_EQ(Press(&mode->Control, kUp), EFI_SUCCESS);
  EXPECT_EQ(Press(&mode->Control, pageUp), EFI_SUCCESS);
  EXPECT_EQ(mode->ListBox->Selection, 0) << "clamped to the first";
  EXPECT_EQ(Press(&mode->Control, kUp), EFI_SUCCESS);
  EXPECT_EQ(mode->ListBox->Selection, 2) << "Up from the first wraps to the last";
  EXPECT_EQ(Press(&mode->Control, kEnter), EFI_SUCCESS);
  EXPECT_EQ(Cached(0, 1), Bytes{3});
}

// A select click opens the list only inside the control's rectangle.
TEST_F(PopupSelectionTest, ASelectClickInsideOpensTheList) {
  POPUP_SEL_CONTROL *mode = AddQuestion<POPUP_SEL_CONTROL>(0x10, 5);
  constexpr UINT32 kSelectClick = 4;
  EXPECT_EQ(Click(&mode->Control, 30, 6, kSelectClick), EFI_UNSUPPORTED) << "a row below";
  EXPECT_EQ(Click(&mode->Control, 60, 5, kSelectClick), EFI_UNSUPPORTED) << "right of its 47 cells";
  EXPECT_EQ(mode->ListBox, nullptr);
  EXPECT_EQ(Click(&mode->Control, 30, 5, kSelectClick), EFI_SUCCESS);
  EXPECT_NE(mode->ListBox, nullptr);
  EXPECT_EQ(Press(&mode->Control, kEsc), EFI_SUCCESS);
  EXPECT_EQ(mode->ListBox, nullptr);
}

TEST_F(PopupSelectionTest, CheckboxShowsItsBuiltInOptions) {
  CONTROL *feature = AddQuestion(0x11, 6);
  Draw(feature);
  EXPECT_EQ(Row(6, 3, 34), "Feature                 [Disabled]");
  EXPECT_EQ(Press(feature, Char(u'+')), EFI_SUCCESS);
  EXPECT_EQ(Cached(1, 1), Bytes{1});
  Draw(feature);
  EXPECT_EQ(Row(6, 27, 10), "[Enabled] ");
}

TEST_F(PopupSelectionTest, AWideOptionIsCutWithAnEllipsis) {
  CONTROL *choice = AddQuestion(0x12, 7);
  ControlMethods(choice)->SetDimensions(choice, 40, 1);
  Draw(choice);
  // Wider than left 3 + width 40 - V 24 - 4 = 15 cells: cut to 12 and "...".
  EXPECT_EQ(Row(7, 27, 19), "[An option te...]  ");
}

TEST_F(PopupSelectionTest, ReadOnlyOrUnfocusedControlsTakeNoKeys) {
  Store(0, {1});
  CONTROL *mode = AddQuestion(0x10, 5, false);
  EXPECT_EQ(Press(mode, Char(u'+')), EFI_UNSUPPORTED);
  ControlMethods(mode)->SetFocus(mode, TRUE);
  mode->ControlInfo.Flags |= CONTROL_FLAG_READ_ONLY;
  EXPECT_EQ(Press(mode, Char(u'+')), EFI_UNSUPPORTED);
  EXPECT_EQ(Press(mode, kEnter), EFI_UNSUPPORTED);
  EXPECT_EQ(Cached(0, 1), Bytes{1});
}

// Changing the mode on the same page greys one question and hides another.
TEST_F(PopupSelectionTest, ConditionsFollowAnotherQuestionOnThePage) {
  Store(0, {1});
  CONTROL *mode = AddQuestion(0x10, 5);
  CONTROL *greyed = AddQuestion(0x13, 6, false);
  CONTROL *hidden = AddQuestion(0x14, 7, false);
  EXPECT_EQ(Draw(greyed), EFI_SUCCESS);
  EXPECT_EQ(Draw(hidden), EFI_SUCCESS);
  EXPECT_EQ(Row(7, 3, 14), "Hidden by mode");
  EXPECT_EQ(ControlMethods(greyed)->SetFocus(greyed, TRUE), EFI_SUCCESS);
  ControlMethods(greyed)->SetFocus(greyed, FALSE);

  ASSERT_EQ(Press(mode, Char(u'+')), EFI_SUCCESS);  // mode 2
  EXPECT_EQ(Draw(greyed), EFI_STATUS(COND_GRAYED_OUT));
  EXPECT_EQ(Attributes(3, 6, 14, 1, {{0x78, 'g'}})[0], std::string(14, 'g')) << "grey on the frame's background";
  EXPECT_EQ(Draw(hidden), EFI_UNSUPPORTED) << "the frame skips it";
  EXPECT_EQ(ControlMethods(greyed)->SetFocus(greyed, TRUE), EFI_UNSUPPORTED) << "a greyed question takes no focus";
  EXPECT_EQ(ControlMethods(hidden)->SetFocus(hidden, TRUE), EFI_UNSUPPORTED);
  EXPECT_EQ(Press(greyed, Char(u'+')), EFI_UNSUPPORTED) << "and no key";
  EXPECT_EQ(Cached(3, 1), Bytes{0});

  ASSERT_EQ(Press(mode, Char(u'+')), EFI_SUCCESS);  // mode 3
  EXPECT_EQ(Draw(greyed), EFI_SUCCESS);
  EXPECT_EQ(Draw(hidden), EFI_SUCCESS);
}

}  // namespace
}  // namespace controls_test

namespace controls_test {
namespace {

UINT16 gMovedTo;
UINT32 gMovedWidth;
VOID RecordMove(VOID *, OBJECT *, VOID *cookie) {
  const CONTROL_CALLBACK_DATA *data = static_cast<const CONTROL_CALLBACK_DATA *>(cookie);
  gMovedTo = *static_cast<const UINT16 *>(data->Data);
  gMovedWidth = data->Width;
}

// '+' and '-' on a boot-priority question report the option number that
// is to take its place: the neighbour above or below, or its own when it
// cannot move (the top, past the last option, or a disabled entry).
class BootPriorityTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    savedCache_ = gVariableCache;
    savedCount_ = gVariableCacheEntries;
    cache_ = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(24 * sizeof(VARIABLE_CACHE_ENTRY)));
    order_ = static_cast<UINT8 *>(AllocZeroedPool(8));
    const UINT16 order[4] = {0x0003, 0x0001, 0x0002, 0xFFFF};
    memcpy(order_, order, sizeof(order));
    cache_[VARIABLE_INDEX_BOOT_ORDER_Q] = {order_, 8};
    gVariableCache = cache_;
    gVariableCacheEntries = 24;
    gBootOptionCount = 3;
  }
  void TearDown() override {
    for (CONTROL *control : controls_) control->Object.Methods->Destroy(&control->Object, TRUE);
    controls_.clear();
    gBootOptionCount = 0;
    gVariableCache = savedCache_;
    gVariableCacheEntries = savedCount_;
    FreePoolAndClear(&order_);
    FreePoolAndClear(&cache_);
    ControlsTest::TearDown();
  }
  // A one-of at `offset` / 2 of the cached BootOrder.
  CONTROL *Priority(uint16_t id) {
    CONTROL_INFO record = *Record(id);
    record.VariableIndex = VARIABLE_INDEX_BOOT_ORDER_Q;
    CONTROL *control = Add(&record, 5);
    control->Object.Methods->SetCallback(&control->Object, nullptr, RecordMove, &gPopupStringCallbackData);
    return control;
  }
  VARIABLE_CACHE_ENTRY *savedCache_ = nullptr, *cache_ = nullptr;
  UINT32 savedCount_ = 0;
  UINT8 *order_ = nullptr;
};

TEST_F(BootPriorityTest, PlusAndMinusNameTheNeighbour) {
  struct Case {
    uint16_t question;  // offset 0: position 0; offset 2: position 1
    HostKey key;
    UINT16 movedTo;
  } cases[] = {
      {0x10, Char(u'+'), 0x0003},  // the top stays
      {0x10, Char(u'-'), 0x0001},
      {0x12, Char(u'+'), 0x0003},
      {0x12, Char(u'-'), 0x0002},
  };
  for (const Case &c : cases) {
    CONTROL *control = Priority(c.question);
    gMovedTo = 0;
    EXPECT_EQ(Press(control, c.key), EFI_SUCCESS);
    EXPECT_EQ(gMovedTo, c.movedTo) << c.question << " " << char(c.key.unicodeChar);
    EXPECT_EQ(gMovedWidth, 1u) << "the question's storage width";
  }
  // Past the last boot option the entry keeps its place.
  gBootOptionCount = 2;
  CONTROL *second = Priority(0x12);
  EXPECT_EQ(Press(second, Char(u'-')), EFI_SUCCESS);
  EXPECT_EQ(gMovedTo, 0x0001);
}

}  // namespace
}  // namespace controls_test
