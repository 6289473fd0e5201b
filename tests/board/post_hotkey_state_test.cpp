// POST_HOTKEY_STATE_PROTOCOL: installed at engine start, it reports the
// post hotkeys' requests after one poll, stops the key poll and runs the
// disk security pass; the companion record it keeps is never a null.
#include "board_fixture.h"
#include "board_calls.h"
#include "driver_runtime.h"
#include "post_hotkeys.h"
#include "post_screen.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi_host/console/host_console.h"

namespace board_test {
namespace {

class PostHotkeyStateTest : public BoardTest {
 protected:
  // The look-up is made anew for each boot. It answers null on failure because ASSERT cannot be
  // used in a function that returns a value; the tests check the pointer themselves.
  POST_HOTKEY_STATE_PROTOCOL *Protocol() {
    POST_HOTKEY_STATE_PROTOCOL *protocol = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&POST_HOTKEY_STATE_PROTOCOL_GUID), nullptr,
                                      reinterpret_cast<VOID **>(&protocol)))) {
      return nullptr;
    }
    return protocol;
  }
};

TEST_F(PostHotkeyStateTest, ReportsTheRequestOfTheKeyPressedDuringPost) {
  // A request shows in one of the two outputs: F8 gives post flow 6 with setup 0, Del gives setup
  // 1 with post flow 0. Without a key both are 0.
  const struct {
    const char *name;
    HostKey key;
    bool press;
    EFI_STATUS status;
    UINT8 setup;
    INT32 post;
  } cases[] = {
      {"no key", {}, false, EFI_NOT_READY, 0, 0},
      {"F8", {SCAN_F8, 0}, true, EFI_SUCCESS, 0, 6},
      {"Del", {SCAN_DELETE, 0}, true, EFI_SUCCESS, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    ASSERT_EQ(BoardSimConnectConsoles(HostConsoleOptions(), true), EFI_SUCCESS);
    // Both requests are globals, so they are cleared before and after each case to keep one key's
    // request out of the next.
    gSetupRequested = 0;
    gPendingBootFlow = 0;
    POST_HOTKEY_STATE_PROTOCOL *protocol = Protocol();
    ASSERT_NE(protocol, nullptr) << "installed at engine start";
    if (c.press) HostConsoleQueueKey(c.key);
    // The start values differ from every expected result, so the outputs have to be written even
    // when the answer is EFI_NOT_READY.
    UINT8 setup = 0xEE;
    INT32 post = -1;
    EXPECT_EQ(protocol->GetPostHotkeyState(&setup, &post), c.status);
    EXPECT_EQ(setup, c.setup);
    EXPECT_EQ(post, c.post);
    gSetupRequested = 0;
    gPendingBootFlow = 0;
  }
}

TEST_F(PostHotkeyStateTest, StoppingTheKeyPollTwiceIsHarmless) {
  Boot();
  POST_HOTKEY_STATE_PROTOCOL *protocol = Protocol();
  ASSERT_NE(protocol, nullptr);
  ASSERT_EQ(StartPostKeyPolling(), EFI_SUCCESS);
  ASSERT_NE(gPostKeyPollTimer, nullptr);
  // The first stop sets the global timer to null, which is how the second call can tell that
  // nothing is left to close.
  protocol->StopPostKeyPolling();
  EXPECT_EQ(gPostKeyPollTimer, nullptr);
  protocol->StopPostKeyPolling();
  EXPECT_EQ(gPostKeyPollTimer, nullptr);
  protocol->RunHddSecurityPass();
}

TEST_F(PostHotkeyStateTest, TheCompanionRecordIsTheBoardsOrZerosWhenItHasNone) {
  BoardSimOptions without;
  Boot(without);
  const UINT8 *record = BoardCompanionRecord();
  ASSERT_NE(record, nullptr) << "no null for the boot-password check";
  EXPECT_EQ(record[0], 0);
  // Byte 69 is checked too, so the substitute for an absent record must be at least 70 bytes long.
  EXPECT_EQ(record[69], 0);

  BoardSimOptions with;
  with.bootServices.companion = true;
  with.bootServices.companionRecord[0] = 1;
  with.bootServices.companionRecord[69] = 1;
  Boot(with);
  // The record is fetched again because the earlier pointer was obtained under the previous boot.
  record = BoardCompanionRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(record[69], 1);
}

}  // namespace
}  // namespace board_test
