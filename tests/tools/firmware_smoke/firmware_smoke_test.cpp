#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "firmware_smoke.h"

namespace {

// The whole smoke run, end to end: every step must pass on a fresh folder.
TEST(FirmwareSmoke, EveryStepPasses) {
  char pattern[] = "/tmp/firmware-smoke-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::vector<SmokeStep> steps = RunFirmwareSmoke(dir);
  ASSERT_EQ(steps.size(), 6u);
  for (const SmokeStep &step : steps) EXPECT_TRUE(step.passed) << step.name << ": " << step.detail;
  EXPECT_EQ(access((dir + "/screen.png").c_str(), R_OK), 0);
  std::string cleanup = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cleanup.c_str()), 0);
}

}  // namespace
