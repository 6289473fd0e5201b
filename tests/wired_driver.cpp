// Linked into a test program, runs its tests with the subsystems wired as
// the driver's entry wires them, for tests that drive post-time code
// without loading the driver.
#include <gtest/gtest.h>

#include "setup_driver.h"

namespace {

class WiredDriver : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(WireSetupDriver(), EFI_SUCCESS); }
};

const auto *const gWiredDriver = ::testing::AddGlobalTestEnvironment(new WiredDriver);

}  // namespace
