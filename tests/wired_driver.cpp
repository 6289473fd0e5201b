// Linked into a test program, runs its tests with the subsystems wired as
// the driver's entry wires them, for tests that drive post-time code
// without loading the driver. Every test starts wired: a test that loaded
// the driver has it unloaded (and unwired) when its firmware stops.
#include <gtest/gtest.h>

#include "setup_driver.h"

namespace {

class WiredDriver : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo &) override { ASSERT_EQ(WireSetupDriver(), EFI_SUCCESS); }
};

const bool gWiredDriver = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WiredDriver);
  return true;
}();

}  // namespace
