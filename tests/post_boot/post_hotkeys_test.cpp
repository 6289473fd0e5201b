// The post hotkey poll: which key sets which request, bursts, shift states,
// boot-option hotkeys and leaving the quiet-boot logo.
#include <string>

#include "hook_table.h"
#include "hooks.h"
#include "popup_fixture.h"
#include "post_hotkeys.h"
#include "post_screen.h"
#include "screen_buffer.h"

namespace {

class PostHotkeysTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    gSetupRequested = 0;
    gPendingBootFlow = 0;
    gQuietBoot = 0;
    gHotkeyBootOption = 0;
    gBootMenuMessageShown = 0;
    gBootOptionHotkeys = nullptr;
    gBootOptionHotkeyCount = 0;
  }
  void TearDown() override {
    gSetupRequested = 0;
    gPendingBootFlow = 0;
    gBootOptionHotkeys = nullptr;
    gBootOptionHotkeyCount = 0;
    PopupTest::TearDown();
  }
};

TEST_F(PostHotkeysTest, KeysAndTheRequestsTheyMake) {
  BOOT_OPTION_HOTKEY rows[2] = {};
  rows[0].ScanCode = 0x0F;  // Ctrl+F5, either control key
  rows[0].ShiftPattern = 0x0C;
  rows[0].BootOption = 3;
  rows[1].ScanCode = 0x08;  // Ctrl+Delete
  rows[1].ShiftPattern = 0x08;
  rows[1].BootOption = 7;
  const struct {
    const char *what;
    HostKey key;
    UINT8 setup;
    UINT32 flow;
    UINT16 option;
  } kCases[] = {
      {"Delete", {0x08, 0, 0, 0}, 1, 0, 0},
      {"F2", {0x0C, 0, 0, 0}, 1, 0, 0},
      {"a full stop", {0, u'.', 0, 0}, 1, 0, 0},
      {"F8", {0x12, 0, 0, 0}, 0, BOOT_FLOW_BOOT_MENU, 0},
      {"left Ctrl+F5", {0x0F, 0, 0x08, 0}, 0, BOOT_FLOW_BOOT_OPTION_HOTKEY, 3},
      {"right Ctrl+F5", {0x0F, 0, 0x04, 0}, 0, BOOT_FLOW_BOOT_OPTION_HOTKEY, 3},
      {"Ctrl+Delete is no setup key", {0x08, 0, 0x08, 0}, 0, BOOT_FLOW_BOOT_OPTION_HOTKEY, 7},
      {"Shift+F2", {0x0C, 0, 0x01, 0}, 0, 0, 0},
      {"F5 alone", {0x0F, 0, 0, 0}, 0, 0, 0},
  };
  for (const auto &c : kCases) {
    gSetupRequested = 0;
    gPendingBootFlow = 0;
    gHotkeyBootOption = 0;
    gBootOptionHotkeys = rows;
    gBootOptionHotkeyCount = 2;
    HostConsoleQueueKey(c.key);
    EXPECT_EQ(PollPostHotkeys(0, 0), EFI_NOT_READY) << c.what << ": the queue ends the call";
    EXPECT_EQ(gSetupRequested, c.setup) << c.what;
    EXPECT_EQ(gPendingBootFlow, c.flow) << c.what;
    EXPECT_EQ(gHotkeyBootOption, c.option) << c.what;
  }
}

TEST_F(PostHotkeysTest, OnlyTheFirstKeyOfABurstCountsAndRequestsStick) {
  HostConsoleQueueKey({0x12, 0, 0, 0});  // F8, then four keys in the same burst
  HostConsoleQueueKey({0x08, 0, 0, 0});
  HostConsoleQueueText(u"abc");
  PollPostHotkeys(0, 0);
  EXPECT_EQ(gPendingBootFlow, BOOT_FLOW_BOOT_MENU);
  EXPECT_EQ(gSetupRequested, 0);
  EXPECT_EQ(HostConsolePendingKeys(), 0u);
  // A pending request: the poll returns at once and leaves the keys.
  HostConsoleQueueKey({0x08, 0, 0, 0});
  EXPECT_EQ(PollPostHotkeys(0, 0), EFI_SUCCESS);
  EXPECT_EQ(HostConsolePendingKeys(), 1u);
}

TEST_F(PostHotkeysTest, F8TwicePrintsTheBootMenuLineOnce) {
  // The line goes through the post-message area, which needs the screen
  // buffers and an open area.
  ASSERT_EQ(InitScreenBuffers(), EFI_SUCCESS);
  OpenPostMessageArea(0);
  recorder_.Install();
  for (int i = 0; i < 2; i++) {
    gPendingBootFlow = 0;
    HostConsoleQueueKey({0x12, 0, 0, 0});
    PollPostHotkeys(0, 0);
  }
  // The line lands in the post-message area's buffer.
  std::u16string cells(gScreenBuffer->Chars, gScreenBuffer->Chars + kScreenCapacity);
  size_t printed = 0;
  for (size_t at = cells.find(u"Entering Boot Menu..."); at != std::u16string::npos;
       at = cells.find(u"Entering Boot Menu...", at + 1)) {
    printed++;
  }
  EXPECT_EQ(printed, 1u);
  EXPECT_EQ(gBootMenuMessageShown, 1);
  FreeScreenBuffers();
  gPostAreaOpen = 0;
}

UINT32 gCancelNotices;
UINT64 CountCancelNotice(UINT64, UINT64) {
  gCancelNotices++;
  return 0;
}

// Tab leaves the logo and tells the quiet-boot-cancelled members, once.
TEST_F(PostHotkeysTest, TabLeavesTheQuietBootLogo) {
  const UINT64 table[] = {HOOK_QUIET_BOOT_CANCELLED, reinterpret_cast<UINT64>(&CallHook),
                          reinterpret_cast<UINT64>(&CountCancelNotice), HOOK_TABLE_END,
                          reinterpret_cast<UINT64>(&EmptyHandler), 0};
  SetActiveHookTable(table);
  gCancelNotices = 0;
  gQuietBoot = 1;
  HostConsoleQueueKey({0, 0x09, 0x02, 0});  // any shift state
  PollPostHotkeys(0, 0);
  EXPECT_EQ(gQuietBoot, 0);
  EXPECT_EQ(gCancelNotices, 1u);
  // Tab without the logo does nothing.
  HostConsoleQueueKey({0, 0x09, 0, 0});
  PollPostHotkeys(0, 0);
  SetActiveHookTable(nullptr);
  EXPECT_EQ(gQuietBoot, 0);
  EXPECT_EQ(gCancelNotices, 1u);
  EXPECT_EQ(gPendingBootFlow, 0u);
  EXPECT_EQ(gSetupRequested, 0);
}

TEST_F(PostHotkeysTest, WithoutTheKeyProtocolTheFailureIsReturned) {
  ASSERT_EQ(BoardInputUninstall(), EFI_SUCCESS);
  EXPECT_EQ(PollPostHotkeys(0, 0), EFI_UNSUPPORTED);
}

}  // namespace
