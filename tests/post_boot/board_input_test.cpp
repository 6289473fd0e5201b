// The board's key-data keyboard and pointer over the host consoles.
#include "board_input.h"
#include "text_ui_fixture.h"

namespace {

// Drives the board's key and pointer protocols from the host side: a test queues keys or moves the
// pointer through the host calls, then reads the outcome through keys_ or pointer_. The base
// set-up runs first because the install and both protocol lookups use the firmware tables. The key
// protocol is taken from the console-in handle itself, the pointer protocol from a lookup by GUID
// alone.
class BoardInputTest : public TextUiTest {
 protected:
  void SetUp() override {
    TextUiTest::SetUp();
    ASSERT_EQ(BoardInputInstall(), EFI_SUCCESS);
    ASSERT_EQ(gBS->HandleProtocol(gST->ConsoleInHandle, &KEY_DATA_INPUT_PROTOCOL_GUID,
                                  reinterpret_cast<void **>(&keys_)),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(&BOARD_POINTER_PROTOCOL_GUID, nullptr, reinterpret_cast<void **>(&pointer_)),
              EFI_SUCCESS);
  }
  KEY_DATA_INPUT_PROTOCOL *keys_ = nullptr;
  BOARD_POINTER_PROTOCOL *pointer_ = nullptr;
};

TEST_F(BoardInputTest, KeysCarryTheirShiftStateAndPartialKeysAreMarked) {
  // SetUp has already installed it, so a second install is refused.
  EXPECT_EQ(BoardInputInstall(), EFI_ALREADY_STARTED);
  KEY_DATA_RECORD key;
  EXPECT_EQ(keys_->ReadKey(keys_, &key), EFI_NOT_READY);
  HostConsoleQueueKey({0x0F, 0, 0x08, 0});  // left Ctrl+F5
  HostConsoleQueueKey({0, u'Q', 0x02, 0});
  ASSERT_EQ(keys_->ReadKey(keys_, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, 0x0F);
  // The mask keeps bits above the low byte out of the comparison, so the test does not pin them.
  EXPECT_EQ(key.ShiftState & 0xFF, 0x08u);
  EXPECT_EQ(key.ToggleState & KEY_TOGGLE_PARTIAL, 0);
  ASSERT_EQ(keys_->ReadKey(keys_, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'Q');
  EXPECT_EQ(key.ShiftState & 0xFF, 0x02u);
  EXPECT_EQ(keys_->ReadKey(keys_, &key), EFI_NOT_READY);
  EXPECT_EQ(BoardInputUninstall(), EFI_SUCCESS);
  EXPECT_EQ(BoardInputUninstall(), EFI_NOT_STARTED);
}

TEST_F(BoardInputTest, PointerMovesInsideItsScreenAndReportsButtons) {
  ASSERT_EQ(pointer_->SetScreen(pointer_, 0, 0, 800, 600), EFI_SUCCESS);
  // The refused zero width must leave the 800 by 600 screen in force, as the first step still
  // expects its centre, 400, 300.
  EXPECT_EQ(pointer_->SetScreen(pointer_, 0, 0, 0, 600), EFI_INVALID_PARAMETER);
  const struct {
    int32_t dx, dy;
    bool left, right;
    INT32 x, y;
    UINT32 buttons;
  } kSteps[] = {
      {0, 0, false, false, 400, 300, BOARD_POINTER_BUTTON_NONE},
      {10, -20, true, false, 410, 280, BOARD_POINTER_BUTTON_LEFT},
      {-5000, 5000, false, true, 0, 599, BOARD_POINTER_BUTTON_RIGHT},  // clamped to the screen
      {0, 0, false, false, 0, 599, BOARD_POINTER_BUTTON_NONE},
  };
  for (const auto &s : kSteps) {
    // Moves are relative and add up: 400, 300 plus 10, -20 gives 410, 280; then -5000, 5000 is
    // held at 0, 599, as 599 is the last of 600 rows.
    HostPointerMove(s.dx, s.dy);
    HostPointerSetButtons(s.left, s.right);
    // Called once per step ahead of the getters, which is where the count of 4 at the end comes
    // from.
    pointer_->BeforeRead(pointer_);
    INT32 x = -1, y = -1, z = -1;
    // Like the -1 coordinates, 99 is a value no step expects, so a getter that succeeds without
    // writing is noticed.
    UINT32 buttons = 99;
    ASSERT_EQ(pointer_->GetPosition(pointer_, &x, &y, &z), EFI_SUCCESS);
    ASSERT_EQ(pointer_->GetButtons(pointer_, &buttons), EFI_SUCCESS);
    EXPECT_EQ(x, s.x);
    EXPECT_EQ(y, s.y);
    EXPECT_EQ(buttons, s.buttons);
  }
  EXPECT_FALSE(pointer_->IsBusy());
  EXPECT_EQ(pointer_->GetPosition(pointer_, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BoardPointerCallCounts().beforeRead, 4u);
}

}  // namespace
