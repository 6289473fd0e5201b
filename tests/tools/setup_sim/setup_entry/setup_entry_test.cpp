// Setup and the boot menu entered from the post screen, through setup-sim
// runs of one boot each over the same state: Del or F2 within the timeout
// open the text setup, a save there is in the store and shows at the next
// boot, leaving without saving writes nothing and the flow boots; a user
// logged in at the boot prompt is refused setup; F8 opens the boot menu,
// whose choice boots while BootNext stays; the Boot page's priority
// questions reorder BootOrder, which the next boot follows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "sim_runner.h"

namespace {

const std::string kScripts = SETUP_ENTRY_SCRIPTS;
// Kept in the test's build folder for a look at each run's screen.
const std::string kShots = std::filesystem::absolute("setup_entry_shots").string();

bool Has(const std::string &text, const std::string &line) { return text.find(line + "\n") != std::string::npos; }

const HostVariable *Find(const HostVariableMap &map, const char *name) {
  std::u16string wanted(name, name + strlen(name));
  for (const auto &[key, value] : map) {
    if (key.name == wanted) return &value;
  }
  return nullptr;
}

class SetupEntryTest : public SimFolder {
 protected:
  // One boot of a script of this folder. A flow that waits for a key the
  // script does not type would spin on: the run is cut off.
  SimRun Boot(const std::string &script) {
    std::filesystem::create_directories(kShots);
    SimRun run = RunProgram(std::string("timeout 60 ") + SETUP_SIM_PROGRAM,
                            "--once --no-forms --state " + state_ + " --out " + kShots + " --script " + kScripts +
                                "/" + script + ".txt",
                            dir_);
    EXPECT_EQ(run.status, 0) << script << "\n" << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "shot: " + kShots + "/" + script)) << run.out;
    return run;
  }
  // Two boots that save, so that the store holds every variable at the
  // size later boots write it (a new board lacks some).
  void Settle() {
    for (int boot = 0; boot < 2; boot++) {
      SimRun run = Sim({"setup", "save"}, "--no-forms");
      ASSERT_EQ(run.status, 0) << run.err;
    }
  }
};

TEST_F(SetupEntryTest, DelOpensSetupWhoseSaveIsStoredAndShownAtTheNextBoot) {
  Settle();
  SimRun save = Boot("del_change_save");
  EXPECT_TRUE(Has(save.out, "setup: entered, first page 0")) << save.out;
  EXPECT_TRUE(Has(save.out, "setup: saved")) << save.out;
  EXPECT_TRUE(Has(save.out, "reset: 0")) << "a save ends the boot with a reset\n" << save.out;
  EXPECT_EQ(save.out.find("boot: "), std::string::npos) << save.out;
  HostVariableMap saved = Store();
  const HostVariable *setup = Find(saved, "Setup");
  ASSERT_NE(setup, nullptr);
  ASSERT_GT(setup->data.size(), 60u);
  EXPECT_EQ(setup->data[60], 0) << "Full POST Check Off";

  // The next boot reads it back and shows it; leaving without saving goes
  // on to the boot.
  SimRun next = Boot("del_after_save");
  EXPECT_EQ(PrintedValue(next.out, "Setup", 60), "00") << next.out;
  EXPECT_TRUE(Has(next.out, "setup: left 0x0")) << next.out;
  EXPECT_TRUE(Has(next.out, "boot: Boot0001 \"Disk one (8192MB) \"")) << next.out;
  HostVariableMap after = Store();
  ASSERT_NE(Find(after, "Setup"), nullptr);
  EXPECT_EQ(Find(after, "Setup")->data, setup->data);
}

TEST_F(SetupEntryTest, F2AndQuitWithoutSavingLeaveTheStoreAndBootTheFirstOption) {
  Settle();
  HostVariableMap before = Store();
  SimRun run = Boot("f2_quit");
  EXPECT_TRUE(Has(run.out, "setup: entered, first page 0")) << run.out;
  EXPECT_TRUE(Has(run.out, "setup: left 0x0")) << run.out;
  EXPECT_TRUE(Has(run.out, "boot: Boot0001 \"Disk one (8192MB) \"")) << run.out;
  EXPECT_EQ(run.out.find("reset:"), std::string::npos) << run.out;
  HostVariableMap after = Store();
  for (const auto &[key, value] : after) {
    std::string name(key.name.begin(), key.name.end());
    // The script's own boot options, order and timeout are the only writes.
    if (name == "Boot0001" || name == "Boot0002" || name == "BootOrder" || name == "BootTimeout") continue;
    auto old = before.find(key);
    ASSERT_NE(old, before.end()) << "new variable " << name;
    EXPECT_EQ(value.data, old->second.data) << "variable changed: " << name;
  }
}

TEST_F(SetupEntryTest, AUserLoggedInAtTheBootPromptIsRefusedSetup) {
  SimRun set = Sim({"setup", "password set user Usr-Pass1", "password set admin AdminPw", "save"}, "--no-forms");
  ASSERT_EQ(set.status, 0) << set.err;
  // The boot waits without a timeout, so only Del ends the wait: refused
  // to the user, the flow boots instead.
  SimRun user = Boot("user_del");
  EXPECT_EQ(user.out.find("setup: entered"), std::string::npos) << user.out;
  EXPECT_TRUE(Has(user.out, "boot: Boot0001 \"Disk one (8192MB) \"")) << user.out;
  // The administrator's password opens setup with the same key.
  SimRun admin = Boot("admin_del");
  EXPECT_TRUE(Has(admin.out, "setup: entered, first page 0")) << admin.out;
  EXPECT_TRUE(Has(admin.out, "setup: left 0x0")) << admin.out;
}

TEST_F(SetupEntryTest, F8OpensTheBootMenuWhoseChoiceBootsWithBootNextKept) {
  const struct {
    const char *script;
    const char *boot;
  } cases[] = {
      {"f8_second", "boot: Boot0002 \"Disk two (8192MB) \""},
      // Esc leaves the choice at the first entry, and the menu boots it.
      {"f8_esc", "boot: Boot0001 \"Disk one (8192MB) \""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove_all(state_);
    SimRun run = Boot(c.script);
    EXPECT_TRUE(Has(run.out, "setup: boot menu")) << run.out;
    EXPECT_TRUE(Has(run.out, c.boot)) << run.out;
    EXPECT_TRUE(Has(run.out, "bootnext: Boot0003")) << run.out;
    HostVariableMap store = Store();
    const HostVariable *next = Find(store, "BootNext");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->data, (std::vector<uint8_t>{3, 0}));
  }
}

// The Boot page's priority questions: the choice at position 1 swaps two
// options, "Disabled" moves the others up; the store's BootOrder and
// Boot#### attributes are the new order, and the next boot follows it.
TEST_F(SetupEntryTest, TheBootPageReordersBootOrderAndTheNextBootFollowsIt) {
  const struct {
    const char *script;
    std::vector<uint8_t> order;
    bool firstActive;  // Boot0001's LOAD_OPTION_ACTIVE after the save
  } cases[] = {
      {"boot_reorder", {2, 0, 1, 0, 3, 0}, true},
      {"boot_disable", {2, 0, 3, 0, 1, 0}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove_all(state_);
    SimRun save = Boot(c.script);
    EXPECT_TRUE(Has(save.out, "setup: saved")) << save.out;
    EXPECT_TRUE(Has(save.out, "reset: 0")) << save.out;
    HostVariableMap store = Store();
    const HostVariable *order = Find(store, "BootOrder");
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->data, c.order);
    for (const char *name : {"Boot0001", "Boot0002", "Boot0003"}) {
      const HostVariable *option = Find(store, name);
      ASSERT_NE(option, nullptr) << name;
      ASSERT_GE(option->data.size(), 4u);
      bool active = (option->data[0] & 1) != 0;
      EXPECT_EQ(active, std::string(name) != "Boot0001" || c.firstActive) << name;
    }
    SimRun next = Boot("boot_after_reorder");
    EXPECT_TRUE(Has(next.out, "boot: Boot0002 \"Disk two (8192MB) \"")) << next.out;
  }
}

}  // namespace
