// ResetSystem ends the run: HostRunUntilReset regains control, the reset is
// recorded, and outside a run the process exits. Also the other runtime
// services without state of their own.
#include "runtime_fixture.h"

namespace {

using ResetTest = RuntimeFixture;

// Runs code inside HostRunUntilReset, which returns true when ResetSystem cut the code short and
// false when it simply returned. The last reset stays readable through HostLastReset, and the
// tests check its record after single and nested runs. Without a run around it, the reset ends the
// process instead.
TEST_F(ResetTest, ResetEndsTheRunAndIsRecorded) {
  HostClearLastReset();
  bool after = false;
  const char data[] = "reason";
  bool reset = HostRunUntilReset([&]() {
    rt_->ResetSystem(EfiResetWarm, EFI_ABORTED, sizeof(data), const_cast<char *>(data));
    after = true;
  });
  EXPECT_TRUE(reset);
  EXPECT_FALSE(after) << "ResetSystem never returns to its caller";
  const HostResetRecord &record = HostLastReset();
  EXPECT_TRUE(record.happened);
  EXPECT_EQ(record.type, EfiResetWarm);
  EXPECT_EQ(record.status, EFI_ABORTED);
  // sizeof(data) counts the terminator, so all 7 bytes of the reason are compared, not just 6
  // letters.
  EXPECT_EQ(std::string(record.data.begin(), record.data.end()), std::string(data, sizeof(data)));

  // Copied because record is a reference and the record is about to be cleared; the count must
  // survive that.
  uint32_t count = record.count;
  EXPECT_FALSE(HostRunUntilReset([]() {}));
  HostClearLastReset();
  EXPECT_FALSE(HostLastReset().happened);
  EXPECT_EQ(HostLastReset().count, count);
}

// The inner reset returns control to the outer function, which goes on to stage 2 and resets in
// turn. The second record replaces the first, so the type ends as cold.
TEST_F(ResetTest, NestedRunsReturnToTheInnermost) {
  int stage = 0;
  bool outer = HostRunUntilReset([&]() {
    bool inner = HostRunUntilReset([&]() {
      stage = 1;
      rt_->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    });
    EXPECT_TRUE(inner);
    stage = 2;
    rt_->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  });
  EXPECT_TRUE(outer);
  EXPECT_EQ(stage, 2);
  EXPECT_EQ(HostLastReset().type, EfiResetCold);
  EXPECT_TRUE(HostLastReset().data.empty());
}

// Each reset runs in a child process, whose exit code follows the status: 0 for success, 1 for an
// error.
TEST_F(ResetTest, ResetOutsideARunExitsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(rt_->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr), ::testing::ExitedWithCode(0), "reset");
  EXPECT_EXIT(rt_->ResetSystem(EfiResetCold, EFI_DEVICE_ERROR, 0, nullptr), ::testing::ExitedWithCode(1), "reset");
}

TEST_F(ResetTest, TableAndStatelessServices) {
  EXPECT_EQ(rt_->Hdr.Signature, EFI_RUNTIME_SERVICES_SIGNATURE);
  EXPECT_EQ(rt_->Hdr.HeaderSize, sizeof(EFI_RUNTIME_SERVICES));
  UINT32 first = 0, second = 0;
  ASSERT_EQ(rt_->GetNextHighMonotonicCount(&first), EFI_SUCCESS);
  ASSERT_EQ(rt_->GetNextHighMonotonicCount(&second), EFI_SUCCESS);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(rt_->GetNextHighMonotonicCount(nullptr), EFI_INVALID_PARAMETER);
  UINT64 maxSize;
  EFI_RESET_TYPE type;
  EXPECT_EQ(rt_->UpdateCapsule(nullptr, 0, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(rt_->QueryCapsuleCapabilities(nullptr, 0, &maxSize, &type), EFI_UNSUPPORTED);
  EXPECT_EQ(rt_->SetVirtualAddressMap(0, 0, 0, nullptr), EFI_UNSUPPORTED);
}

}  // namespace
