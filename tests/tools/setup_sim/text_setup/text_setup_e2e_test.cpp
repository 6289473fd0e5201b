// The text setup end to end: a script changes a one-of, a checkbox, a
// numeric (typed, refused past its limit, stepped), a string, the date and
// time, an ordered list and a password, and saves with F10; after the
// restart the variable store file holds exactly those bytes and the next
// run's screen shows them; a discarded change writes nothing. The screens
// are kept as text fixtures beside the scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "sim_runner.h"

namespace {

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


std::u16string Name(const char *name) { return std::u16string(name, name + strlen(name)); }

const HostVariable *Find(const HostVariableMap &map, const char *name) {
  for (const auto &[key, value] : map) {
    if (key.name == Name(name)) return &value;
  }
  return nullptr;
}

// The board counts every save in "SetUpdateCountVar": one more after a save.
void ExpectOneMoreSave(const HostVariableMap &before, const HostVariableMap &after) {
  const HostVariable *countBefore = Find(before, "SetUpdateCountVar");
  const HostVariable *countAfter = Find(after, "SetUpdateCountVar");
  ASSERT_NE(countAfter, nullptr);
  ASSERT_EQ(countAfter->data.size(), 4u);
  uint32_t saves = 0, savesBefore = 0;
  memcpy(&saves, countAfter->data.data(), 4);
  if (countBefore != nullptr && countBefore->data.size() == 4) memcpy(&savesBefore, countBefore->data.data(), 4);
  EXPECT_EQ(saves, savesBefore + 1);
}

class TextSetupE2eTest : public SimFolder {
 protected:
  SimRun OpenSetup(const std::string &script) {
    return RunProgram(SETUP_SIM_PROGRAM,
                      "--once --setup --state " + state_ + " --out " + dir_ + " --script " +
                          std::string(TEXT_SETUP_FIXTURES) + "/" + script,
                      dir_);
  }
  // A shot's text against its fixture.
  void ExpectScreen(const std::string &shot) {
    std::string shown = ReadFile(dir_ + "/" + shot + ".txt");
    std::string expected = ReadFile(std::string(TEXT_SETUP_FIXTURES) + "/" + shot + ".screen");
    EXPECT_EQ(shown, expected) << "screen " << shot << ":\n" << shown;
  }
  // Two boots that save, so that the store holds what a board that has
  // been in setup holds (a save writes only variables storage does not
  // hold as cached).
  void Settle() {
    for (int boot = 0; boot < 2; boot++) {
      SimRun run = Sim({"setup", "save"});
      ASSERT_EQ(run.status, 0) << run.err;
    }
  }
};

TEST_F(TextSetupE2eTest, ChangesSavedWithF10AreTheOnlyBytesStoredAndShowAfterTheRestart) {
  Settle();
  HostVariableMap before = Store();
  SimRun run = OpenSetup("change_and_save.txt");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("setup-ui: saved"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("reset: "), std::string::npos);
  ExpectScreen("main_changed");
  HostVariableMap after = Store();

  // "Setup" differs in exactly the changed questions' bytes.
  struct Bytes {
    unsigned offset;
    std::vector<uint8_t> value;
  };
  const Bytes kSetupChanges[] = {
      {60, {0x00}},                              // Full POST Check Off
      {61, {0x00}},                              // Fast Boot Disabled
      {62, {0x0D, 0x00}},                        // Boot Delay 13
      {70, {'A', 0, 'n', 0, 'n', 0}},            // Owner Name
      {130, {0x02, 0x01, 0x03}},                 // Firmware Order Auto, Off, On
  };
  const HostVariable *setupBefore = Find(before, "Setup");
  const HostVariable *setupAfter = Find(after, "Setup");
  ASSERT_NE(setupBefore, nullptr);
  ASSERT_NE(setupAfter, nullptr);
  ASSERT_EQ(setupAfter->data.size(), setupBefore->data.size());
  std::vector<uint8_t> expected = setupBefore->data;
  for (const Bytes &b : kSetupChanges) {
    for (size_t i = 0; i < b.value.size(); i++) expected[b.offset + i] = b.value[i];
  }
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(setupAfter->data[i], expected[i]) << "Setup byte " << i;
  }

  // The administrator password changed bytes of its field (40-79) only;
  // the user's field (0-39) and the quiet-boot byte stay as they were.
  const HostVariable *passwordsBefore = Find(before, "KELORBSetup");
  const HostVariable *passwordsAfter = Find(after, "KELORBSetup");
  ASSERT_NE(passwordsBefore, nullptr);
  ASSERT_NE(passwordsAfter, nullptr);
  ASSERT_EQ(passwordsAfter->data.size(), 81u);
  ASSERT_EQ(passwordsBefore->data.size(), 81u);
  auto field = [](const HostVariable *v, size_t from, size_t to) {
    return std::vector<uint8_t>(v->data.begin() + from, v->data.begin() + to);
  };
  EXPECT_EQ(field(passwordsAfter, 0, 40), field(passwordsBefore, 0, 40)) << "the user's field";
  EXPECT_NE(field(passwordsAfter, 40, 80), field(passwordsBefore, 40, 80)) << "the administrator's field";
  EXPECT_EQ(passwordsAfter->data[80], passwordsBefore->data[80]) << "the quiet-boot byte";
  const std::vector<uint8_t> clear = {'A', 0, 'B', 0, 'C', 0};
  EXPECT_NE(field(passwordsAfter, 40, 46), clear) << "the password is stored encoded, never as typed";

  // Full POST Check needs a reset: the save records that it was made while
  // one is required.
  const HostVariable *reserved = Find(after, "SetupReserved");
  ASSERT_NE(reserved, nullptr);
  ASSERT_GE(reserved->data.size(), 2u);
  EXPECT_EQ(reserved->data[0], 1);
  EXPECT_EQ(reserved->data[1], 0);

  ExpectOneMoreSave(before, after);

  // No other variable was written by the save.
  for (const auto &[key, value] : after) {
    if (key.name == Name("Setup") || key.name == Name("KELORBSetup") || key.name == Name("SetupReserved") ||
        key.name == Name("SetUpdateCountVar")) {
      continue;
    }
    auto old = before.find(key);
    std::string name(key.name.begin(), key.name.end());
    ASSERT_NE(old, before.end()) << "new variable " << name;
    EXPECT_EQ(value.data, old->second.data) << "variable changed: " << name;
  }

  // An administrator password alone asks nothing at boot: the next run
  // opens setup without a prompt.
  // The next run shows the stored values; leaving it writes nothing.
  run = OpenSetup("after_restart.txt");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("setup-ui: left"), std::string::npos) << run.out;
  ExpectScreen("main_after_restart");
  EXPECT_EQ(Find(Store(), "Setup")->data, setupAfter->data);
}

// Every OVMF form set's top page is a tab; the walk goes into sub-pages and
// back, changes a one-of on the HTTP Boot top page and the VLAN ID on the
// VLAN configuration sub-page, and saves. The store then differs from the
// boot before only in those questions' bytes (besides the engine's own
// "SetupReserved"), and the next run shows both values.
TEST_F(TextSetupE2eTest, OvmfFormSetPagesAreReachedByKeysAndTheirChangesAreSaved) {
  Settle();
  HostVariableMap before = Store();
  SimRun run = OpenSetup("ovmf_walk.txt");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("setup-ui: saved"), std::string::npos) << run.out;
  ExpectScreen("ovmf_vlan_changed");
  HostVariableMap after = Store();

  struct Change {
    const char *variable;
    unsigned offset;
    std::vector<uint8_t> value;
  };
  const Change kChanges[] = {
      {"HTTP_BOOT_CONFIG_IFR_NVDATA", 0, {0x01}},  // Internet Protocol IP6
      {"VlanNvData", 0, {0x07, 0x00}},             // VLAN ID 7
  };
  for (const Change &c : kChanges) {
    const HostVariable *now = Find(after, c.variable);
    ASSERT_NE(now, nullptr) << c.variable;
    // A store its driver never had reads as zeros, and a save creates it
    // only once a question in it changed.
    const HostVariable *stored = Find(before, c.variable);
    std::vector<uint8_t> old = stored != nullptr ? stored->data : std::vector<uint8_t>(now->data.size(), 0);
    ASSERT_EQ(now->data.size(), old.size()) << c.variable;
    std::vector<uint8_t> expected = old;
    ASSERT_LE(c.offset + c.value.size(), expected.size());
    EXPECT_NE(std::vector<uint8_t>(old.begin() + c.offset, old.begin() + c.offset + c.value.size()), c.value)
        << c.variable << " held the new value already";
    std::copy(c.value.begin(), c.value.end(), expected.begin() + c.offset);
    for (size_t i = 0; i < expected.size(); i++) {
      EXPECT_EQ(now->data[i], expected[i]) << c.variable << " byte " << i;
    }
  }
  for (const auto &[key, value] : after) {
    std::string name(key.name.begin(), key.name.end());
    if (name == "HTTP_BOOT_CONFIG_IFR_NVDATA" || name == "VlanNvData" || name == "SetupReserved" ||
        name == "SetUpdateCountVar") {
      continue;
    }
    auto old = before.find(key);
    ASSERT_NE(old, before.end()) << "new variable " << name;
    EXPECT_EQ(value.data, old->second.data) << "variable changed: " << name;
  }

  ExpectOneMoreSave(before, after);

  run = OpenSetup("ovmf_after_restart.txt");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("setup-ui: left"), std::string::npos) << run.out;
  ExpectScreen("ovmf_http_after_restart");
  ExpectScreen("ovmf_vlan_after_restart");
  EXPECT_EQ(Find(Store(), "VlanNvData")->data, Find(after, "VlanNvData")->data);
  EXPECT_EQ(Find(Store(), "HTTP_BOOT_CONFIG_IFR_NVDATA")->data, Find(after, "HTTP_BOOT_CONFIG_IFR_NVDATA")->data);
}

TEST_F(TextSetupE2eTest, QuitWithoutSavingLeavesTheStoreUntouched) {
  Settle();
  HostVariableMap before = Store();
  SimRun run = OpenSetup("discard.txt");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("setup-ui: left"), std::string::npos) << run.out;
  HostVariableMap after = Store();
  ASSERT_EQ(after.size(), before.size());
  for (const auto &[key, value] : after) {
    auto old = before.find(key);
    ASSERT_NE(old, before.end());
    EXPECT_EQ(value.data, old->second.data);
  }
}

// The Save & Exit tab's "Load Optimized Defaults" and "Save & Exit Setup"
// do what they say: a change undone by the defaults, a later one saved.
TEST_F(TextSetupE2eTest, SaveAndExitPageLoadsDefaultsAndSaves) {
  Settle();
  SimRun run = OpenSetup("exit_page.txt");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("setup-ui: saved"), std::string::npos) << run.out;
  const HostVariableMap store = Store();
  const HostVariable *setup = Find(store, "Setup");
  ASSERT_NE(setup, nullptr);
  ASSERT_GT(setup->data.size(), 61u);
  EXPECT_EQ(setup->data[60], 1) << "Full POST Check back at its default, On";
  EXPECT_EQ(setup->data[61], 0) << "Fast Boot Disabled, changed after the defaults";
}

// The board's eight pages are tabs of their own (the setup-start page
// filter hangs them under the root), then one tab a foreign form set's top
// page. Right steps through every tab and on round again, Left back: each
// key moves exactly one tab, however often a tab's page was shown before.
TEST_F(TextSetupE2eTest, EveryTabIsOneStepAwayInBothDirections) {
  const std::vector<std::string> kTabs = {
      "My Favorites", "Main", "Tweaker", "Settings", "Hardware Monitor", "Boot", "Security", "Save & Exit",
      "Vendor Options", "HTTP Boot Configuration", "iSCSI Configuration", "IPv4 Network Configuration",
      "IPv6 Network Configuration", "OVMF Platform Configuration", "TCG2 Configuration", "VLAN Configuration"};
  const size_t kSteps = kTabs.size() + 3;
  std::vector<std::string> script = {"setup-ui", "shot right-0"};
  for (size_t i = 1; i <= kSteps; i++) {
    script.push_back("key Right");
    script.push_back("shot right-" + std::to_string(i));
  }
  for (size_t i = 1; i <= kSteps; i++) {
    script.push_back("key Left");
    script.push_back("shot left-" + std::to_string(i));
  }
  script.insert(script.end(), {"key Esc", "expect Quit without saving?", "key Enter"});
  SimRun run = Sim(script, "--out " + dir_);
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  // The page's title is the first screen line, centred.
  auto title = [&](const std::string &shot) {
    std::string line = ReadFile(dir_ + "/" + shot + ".txt");
    line = line.substr(0, line.find('\n'));
    line.erase(0, line.find_first_not_of(' '));
    return line;
  };
  const size_t n = kTabs.size();
  for (size_t i = 0; i <= kSteps; i++) EXPECT_EQ(title("right-" + std::to_string(i)), kTabs[i % n]) << "Right " << i;
  for (size_t i = 1; i <= kSteps; i++) {
    EXPECT_EQ(title("left-" + std::to_string(i)), kTabs[(2 * n + kSteps - i) % n]) << "Left " << i;
  }
}

TEST_F(TextSetupE2eTest, ASecondSessionInOneBootShowsItsWholePage) {
  // Two setup sessions in one boot: the second finds the console cleared
  // by the first and must send its whole page again.
  SimRun run = Sim({"setup", "setup-ui", "expect Hardware Monitor", "key Esc", "expect Quit without saving?",
                    "key Enter", "setup-ui", "expect Hardware Monitor", "expect Save & Exit", "key Esc",
                    "expect Quit without saving?", "key Enter"});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("setup-ui: left\nsetup-ui: left\n"), std::string::npos) << run.out;
}

}  // namespace
