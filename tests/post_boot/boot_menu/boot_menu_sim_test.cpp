// setup-sim opens the boot menu as F8 at post does: the options written as
// the operating system writes them, the "BBS MENU" screen answered by the
// script's keys, and the boots that follow the choice.
#include "tools/setup_sim/sim_runner.h"

namespace {

// Runs setup-sim on short scripts and checks its exit status and printed result. A script first
// defines the boot options, then opens the full-screen or popup menu, then sends keys. The
// "bootmenu:" line gives the outcome and the "boots:" line the options tried, in order.
class BootMenuSimTest : public SimFolder {};

TEST_F(BootMenuSimTest, ChosenEntryBootsFirstThenTheOthers) {
  // Down, Down, Up moves the highlight 0, 1, 2, 1, so option 0001 boots first and 0000 and 0003
  // follow in their usual order.
  SimRun run = Sim({"setup", "boot-loader 0 Windows Boot Manager", "boot-loader 1 UEFI: USB Stick",
                    "boot-loader 3 Network Boot", "bootmenu", "wait 300ms", "expect BBS MENU",
                    "expect UEFI: USB Stick", "key Down", "key Down", "key Up", "key Enter"},
                   "--headless --no-forms");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("bootmenu: choice 1\nboots: 0001 0000 0003\n"), std::string::npos) << run.out;
}

TEST_F(BootMenuSimTest, EscBootsInTheDefaultOrder) {
  // Down moves the highlight to entry 1 before Esc, which shows that Esc drops the highlighted
  // entry and reports choice 0.
  SimRun run = Sim({"setup", "boot-loader 0 Windows Boot Manager", "boot-loader 1 UEFI: USB Stick", "bootmenu",
                    "key Down", "key Esc"},
                   "--headless --no-forms");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("bootmenu: choice 0\nboots: 0000 0001\n"), std::string::npos) << run.out;
}

TEST_F(BootMenuSimTest, PopupMenuBootsTheChoiceThenTheOthersAndEscBootsNothing) {
  struct Case {
    std::vector<std::string> keys;
    const char *expected;
  } cases[] = {
      {{"wait 300ms", "expect Please select boot device:", "expect Enter Setup", "key Down", "key Enter"},
       "bootmenu: choice 1\nboots: 0001 0000 0003\n"},
      {{"key Down", "key Esc"}, "bootmenu: left with Esc\nboots: none\n"},
      {{"key Up", "key Enter"}, "bootmenu: setup\nboots: none\n"},
  };
  // Up from the first entry wraps to "Enter Setup" at the end, so the last case boots nothing.
  for (const Case &c : cases) {
    std::vector<std::string> script = {"setup", "boot-loader 0 Windows Boot Manager", "boot-loader 1 UEFI: USB Stick",
                                       "boot-loader 3 Network Boot", "bootmenu popup"};
    script.insert(script.end(), c.keys.begin(), c.keys.end());
    SimRun run = Sim(script, "--headless --no-forms");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
  }
}

TEST_F(BootMenuSimTest, BadOptionLineStopsTheScript) {
  // "zz" is not hexadecimal, so the run ends with status 1.
  SimRun run = Sim({"setup", "boot-loader zz Name"}, "--headless --no-forms");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("boot-loader needs a hexadecimal option number and a description"), std::string::npos)
      << run.err;
}

}  // namespace
