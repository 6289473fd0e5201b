// Simple Pointer over scripted motion and buttons.
#include "console_fixture.h"
#include "uefi/protocols/simple_pointer.h"

namespace {

// Feeds scripted motion and button changes to the host pointer and checks what the protocol's
// GetState hands back. HostPointerMove and HostPointerSetButtons leave input pending, and GetState
// consumes what it reports, so a read with nothing new returns EFI_NOT_READY. The outcome of each
// read therefore depends on the reads and host calls before it. The fixture brings up the console
// first and then looks up the protocol that the tests share.
class Pointer : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
    // dereference a null pointer.
    ASSERT_EQ(gBS->LocateProtocol(&EFI_SIMPLE_POINTER_PROTOCOL_GUID, nullptr, (VOID **)&pointer), EFI_SUCCESS);
  }
  EFI_SIMPLE_POINTER_PROTOCOL *pointer = nullptr;
};

TEST_F(Pointer, ReportsSummedMotionOnceAndThenNotReady) {
  EXPECT_EQ(pointer->Mode->ResolutionX, 8u);
  EXPECT_EQ(pointer->Mode->ResolutionZ, 0u);
  EXPECT_TRUE(pointer->Mode->LeftButton);
  EFI_SIMPLE_POINTER_STATE state{};
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
  EXPECT_EQ(gBS->CheckEvent(pointer->WaitForInput), EFI_NOT_READY);

  HostPointerMove(5, -3);
  HostPointerMove(2, 1, 4);
  // Checking the event does not consume the motion: the GetState after it still succeeds.
  EXPECT_EQ(gBS->CheckEvent(pointer->WaitForInput), EFI_SUCCESS);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  // Both moves add up per axis: 5 + 2 = 7, -3 + 1 = -2, and Z gets 4 from the second move alone.
  EXPECT_EQ(state.RelativeMovementX, 7);
  EXPECT_EQ(state.RelativeMovementY, -2);
  EXPECT_EQ(state.RelativeMovementZ, 4);
  EXPECT_FALSE(state.LeftButton);
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);

  HostPointerSetButtons(true, false);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_TRUE(state.LeftButton);
  EXPECT_FALSE(state.RightButton);
  EXPECT_EQ(state.RelativeMovementX, 0);
  HostPointerSetButtons(true, false);  // no change, nothing to report
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
}

// A window delivers press and release together when the firmware polls
// slowly (a large frame to draw): the click must still be seen.
TEST_F(Pointer, AClickBetweenTwoReadsReadsHeldThenLetGo) {
  EFI_SIMPLE_POINTER_STATE state{};
  HostPointerMove(3, 0);
  HostPointerSetButtons(true, false);
  HostPointerSetButtons(false, false);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_TRUE(state.LeftButton);
  EXPECT_EQ(state.RelativeMovementX, 3);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_FALSE(state.LeftButton);
  EXPECT_EQ(state.RelativeMovementX, 0);
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);

  // Held across the read: read once as held, then nothing until let go.
  HostPointerSetButtons(false, true);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_TRUE(state.RightButton);
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
  HostPointerSetButtons(false, false);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_FALSE(state.RightButton);
}

TEST_F(Pointer, MotionSaturatesAndResetDropsIt) {
  HostPointerMove(INT32_MAX, INT32_MIN);
  HostPointerMove(10, -10);
  EFI_SIMPLE_POINTER_STATE state{};
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_EQ(state.RelativeMovementX, INT32_MAX);
  EXPECT_EQ(state.RelativeMovementY, INT32_MIN);

  HostPointerMove(1, 1);
  HostPointerSetButtons(true, true);
  // Reset must drop the pending motion and the pending button change, or the next read would
  // succeed.
  ASSERT_EQ(pointer->Reset(pointer, FALSE), EFI_SUCCESS);
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
  // Nothing is pending here, so the null check has to win over EFI_NOT_READY.
  EXPECT_EQ(pointer->GetState(pointer, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
