// setup-sim with the board services: the system information of the
// simulated board (and its fans after a choice), and a fan choice shown by
// the board's Hardware Monitor page in the text setup and kept by F10.
#include "sim_runner.h"

namespace {

constexpr EFI_GUID kSetupGuid = EFI_GUID_INIT(0xEC87D643, 0xEBA4, 0x4BB5, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9);

class BoardServicesE2eTest : public SimFolder {
 protected:
  static bool Has(const std::string &out, const std::string &line) { return out.find(line + "\n") != std::string::npos; }
};

TEST_F(BoardServicesE2eTest, TheBoardsSystemInformationAndItsFansFollowAChoice) {
  SimRun run = Sim({"setup", "board-setup", "sysinfo", "fan cpu full", "fan chassis1 turbo", "wait 10min", "sysinfo"},
                   "--no-forms --headless");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char *line : {"board-setup: done", "sysinfo 0: ZAV K300M-CORE STRIDE    BIOS Ver. 1823",
                           "sysinfo 2: 3700 MHz", "sysinfo 4: 37x", "sysinfo 13: 3.312 V",
                           "sysinfo dimm: DIMM_A2: SIM16G3200C16 16384MB 3200MHz", "sysinfo dimm: DIMM_A1: N/A",
                           "sysinfo 16: 960 RPM", "fan cpu: full", "sysinfo 16: 2400 RPM", "sysinfo fan 14: full, minimum duty 51",
                           "sysinfo fan 15: turbo, minimum duty 51"}) {
    EXPECT_TRUE(Has(run.out, line)) << line << "\n" << run.out;
  }
  // Chassis fan 2 at its lower limit (600 RPM) is shown as a warning.
  EXPECT_TRUE(Has(run.out, "sysinfo 18: !600 RPM")) << run.out;
}

TEST_F(BoardServicesE2eTest, AFanChoiceShowsOnTheBoardsFormAndF10StoresIt) {
  SimRun run = Sim({"setup", "board-setup", "fan cpu turbo", "setup-ui", "key Right", "key Right", "key Right",
                    "key Right", "expect CPU Fan Mode            [Turbo]", "key F10",
                    "expect Save configuration and exit?", "key Enter"},
                   "--no-forms --headless");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("setup-ui: saved"), std::string::npos) << run.out;
  HostVariableMap store = Store();
  HostVariableKey key{kSetupGuid, u"Airvo"};
  ASSERT_TRUE(store.count(key));
  ASSERT_EQ(store[key].data.size(), 54u);
  EXPECT_EQ(store[key].data[0], 3) << "the CPU fan's variant 0 chosen by the page";
  EXPECT_EQ(store[key].data[1], 2) << "Turbo";

  // The next boot's text setup shows it from storage.
  run = Sim({"setup", "board-setup", "setup-ui", "key Right", "key Right", "key Right", "key Right",
             "expect CPU Fan Mode            [Turbo]", "key Esc", "key Enter"},
            "--no-forms --headless");
  EXPECT_EQ(run.status, 0) << run.err << run.out;
}

}  // namespace
