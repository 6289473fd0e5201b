// The soak harness over a stand-in of setup-sim that fails on cue: runs
// sorted by how they end, a failing run shrunk to the line that fails it,
// and the .soak file read back as written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "soak.h"

namespace {

class SoakHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/soak-harness-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    machine_.workDir = pattern;
    machine_.setupSim = FAKE_SETUP_SIM;
    machine_.formsDump = "/bin/true";
    machine_.bootSeconds = 5;
  }
  void TearDown() override { std::filesystem::remove_all(machine_.workDir); }

  // A random run with `line` put into the middle of its last boot.
  static SoakRun RunWith(const std::string &line) {
    SoakRun run = GenerateSoakRun(7);
    while (run.boots.size() < 3) run.boots.push_back(GenerateSoakRun(run.boots.size() + 100).boots[0]);
    std::vector<std::string> &lines = run.boots.back().lines;
    lines.insert(lines.begin() + static_cast<long>(lines.size() / 2), line);
    return run;
  }

  SoakMachine machine_;
};

TEST_F(SoakHarnessTest, RunsAreSortedByHowTheyEnd) {
  const struct {
    const char *line;
    SoakOutcome outcome;
    const char *signature;
  } cases[] = {
      {"key Down", SoakOutcome::kClean, ""},
      {"key F7", SoakOutcome::kCrash, "crash: heap-use-after-free in FakeFault fake_fault.cpp:7:3"},
      {"key F9", SoakOutcome::kHang, "hang: WaitForEvent hangs: no timer is armed, so nothing can signal its N event"},
      {"key F6", SoakOutcome::kLeak, "leak: 3 pool block(s), 96 byte(s) left after the setup driver's unload"},
      {"key F5", SoakOutcome::kDamaged,
       "damaged state: setup-sim: the setup driver failed to start (0x8000000000000007)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    SoakRun run;
    run.boots.push_back(SoakBoot{{"setup", c.line}, 0});
    SoakResult result = RunSoak(machine_, run);
    EXPECT_EQ(SoakOutcomeName(result.outcome), std::string(SoakOutcomeName(c.outcome))) << result.report;
    EXPECT_EQ(result.signature, c.signature);
  }
  // A boot a reset ended keeps what its frames held: it is not checked.
  SoakRun reset;
  reset.boots.push_back(SoakBoot{{"key F6", "reset"}, 0});
  SoakResult result = RunSoak(machine_, reset);
  EXPECT_EQ(result.outcome, SoakOutcome::kClean) << result.signature;
  EXPECT_EQ(result.leakChecked, 0u);
  EXPECT_EQ(result.resets, 1u);
}

TEST_F(SoakHarnessTest, AFailingRunShrinksToTheLineThatFailsIt) {
  for (const char *line : {"key F7", "key F5"}) {
    SCOPED_TRACE(line);
    SoakRun run = RunWith(line);
    SoakResult failure = RunSoak(machine_, run);
    ASSERT_NE(failure.outcome, SoakOutcome::kClean);
    SoakRun shrunk = ShrinkSoakRun(machine_, run, failure, 400);
    ASSERT_EQ(shrunk.boots.size(), 1u) << FormatSoakRun(shrunk);
    EXPECT_EQ(shrunk.boots[0].lines, std::vector<std::string>{line}) << FormatSoakRun(shrunk);
    SoakResult again = RunSoak(machine_, shrunk);
    EXPECT_EQ(again.signature, failure.signature);
  }
}

TEST(SoakFile, ARunReadsBackAsWrittenAndBadBootLinesAreRefused) {
  SoakRun run = GenerateSoakRun(42);
  ASSERT_FALSE(run.boots.empty());
  run.boots[0].powerCutAfterWrite = 9;
  SoakRun read;
  std::string why;
  ASSERT_TRUE(ParseSoakRun(FormatSoakRun(run), &read, &why)) << why;
  EXPECT_EQ(read.seed, 0u);  // the seed is a comment
  ASSERT_EQ(read.boots.size(), run.boots.size());
  for (size_t i = 0; i < run.boots.size(); i++) {
    EXPECT_EQ(read.boots[i].lines, run.boots[i].lines);
    EXPECT_EQ(read.boots[i].powerCutAfterWrite, run.boots[i].powerCutAfterWrite);
  }
  // The same seed makes the same run; another seed another.
  EXPECT_EQ(FormatSoakRun(GenerateSoakRun(42)), FormatSoakRun(GenerateSoakRun(42)));
  EXPECT_NE(FormatSoakRun(GenerateSoakRun(42)), FormatSoakRun(GenerateSoakRun(43)));
  for (const char *bad : {"key Up\n", "boot power-cut\n", "boot power-cut 0\n", "boot again\n", "# nothing\n"}) {
    EXPECT_FALSE(ParseSoakRun(bad, &read, &why)) << bad;
  }
}

}  // namespace
