// The ordered list control: options drawn in the stored order, reordered
// in its list box with '+', '-' and a pointer drag, and the new order
// written when the list box closes, with or without a choice.
#include "controls_fixture.h"

namespace controls_test {
namespace {

class OrderedListTest : public ControlsTest {
 protected:
  CONTROL *Order() { return AddQuestion(0x40, 12); }
};

TEST_F(OrderedListTest, OptionsAreShownInTheStoredOrder) {
  Store(24, {3, 1, 2});
  CONTROL *order = Order();
  EXPECT_EQ(Draw(order), EFI_SUCCESS);
  EXPECT_EQ(Region(3, 12, 31, 3),
            (std::vector<std::string>{"Order                   [Three]", "                        [One]  ",
                                      "                        [Two]  "}));
  UINT16 height = 0;
  EXPECT_EQ(ControlMethods(order)->GetControlHeight(order, nullptr, &height), EFI_SUCCESS);
  EXPECT_EQ(height, 3) << "one row per option";
}

TEST_F(OrderedListTest, PlusAndMinusMoveTheSelectedOptionAndEscWritesTheOrder) {
  Store(24, {1, 2, 3});
  CONTROL *order = Order();
  Draw(order);
  const auto before = Region(0, 0, 80, 25);
  ASSERT_EQ(Press(order, kEnter), EFI_SUCCESS);
  EXPECT_EQ(order->Active, 1);
  EXPECT_EQ(Press(order, Char(u'-')), EFI_SUCCESS);  // One below Two
  EXPECT_EQ(Press(order, Char(u'-')), EFI_SUCCESS);  // and below Three
  EXPECT_EQ(Press(order, Char(u'-')), EFI_SUCCESS) << "nothing below the last";
  EXPECT_EQ(Cached(24, 3), (Bytes{1, 2, 3})) << "nothing written while open";
  EXPECT_EQ(Press(order, kEsc), EFI_SUCCESS);
  EXPECT_EQ(order->Active, 0);
  EXPECT_EQ(Cached(24, 3), (Bytes{2, 3, 1})) << "closing without a choice writes the order";
  FlushScreenBuffer();
  EXPECT_EQ(Region(0, 0, 80, 25), before);
  Draw(order);
  EXPECT_EQ(Row(12, 27, 7), "[Two]  ");
  // Open again: the remembered row is where the moved option went.
  ASSERT_EQ(Press(order, kEnter), EFI_SUCCESS);
  EXPECT_EQ(Press(order, Char(u'+')), EFI_SUCCESS);
  EXPECT_EQ(Press(order, kEnter), EFI_SUCCESS);
  EXPECT_EQ(Cached(24, 3), (Bytes{2, 1, 3}));
}

TEST_F(OrderedListTest, DraggingTheFirstRowDownMovesItToTheEnd) {
  Store(24, {3, 1, 2});
  CONTROL *order = Order();
  Draw(order);
  ASSERT_EQ(Press(order, kEnter), EFI_SUCCESS);
  ASSERT_NE(reinterpret_cast<POPUP_SEL_CONTROL *>(order)->ListBox, nullptr);
  const CONTROL *box = &reinterpret_cast<POPUP_SEL_CONTROL *>(order)->ListBox->Popup.Control;
  const UINT32 first = box->Top + 1, column = box->Left + 2;
  // Find the drag kind the click map gives.
  UINT32 dragKind = 0;
  for (UINT32 kind = 0; kind < 16; kind++) {
    POINTER_EVENT_RECORD p{first, column, kind};
    if (MapClickToAction(&p) == ENGINE_ACTION_DRAG) dragKind = kind;
  }
  ASSERT_NE(dragKind, 0u) << "the click map has a drag";
  EXPECT_EQ(Click(order, column, first, dragKind), EFI_SUCCESS);      // starts on the selected row
  EXPECT_EQ(Click(order, column, first + 1, dragKind), EFI_SUCCESS);  // one row down
  EXPECT_EQ(Click(order, column, first + 2, dragKind), EFI_SUCCESS);  // and another
  EXPECT_EQ(Press(order, kEnter), EFI_SUCCESS);
  EXPECT_EQ(Cached(24, 3), (Bytes{1, 2, 3}));
}

TEST_F(OrderedListTest, UnfocusedOrReadOnlyTakesNothing) {
  CONTROL *order = AddQuestion(0x40, 12, false);
  EXPECT_EQ(Press(order, kEnter), EFI_UNSUPPORTED);
  ControlMethods(order)->SetFocus(order, TRUE);
  order->ControlInfo.Flags |= CONTROL_FLAG_READ_ONLY;
  EXPECT_EQ(Press(order, kEnter), EFI_UNSUPPORTED);
  EXPECT_EQ(order->Active, 0);
}

}  // namespace
}  // namespace controls_test
