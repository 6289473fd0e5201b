// The password and disk prompts through setup-sim: passwords set, changed
// and cleared in one boot are asked for at the next ones; the store never
// holds a typed password in a readable form; the board's disk is unlocked,
// changed and removed through its ATA security states.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "sim_runner.h"

namespace {

constexpr EFI_GUID kPasswordGuid = EFI_GUID_INIT(0xC811FA38, 0x42C8, 0x4579, 0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34);

bool Has(const std::string &text, const std::string &line) { return text.find(line) != std::string::npos; }

class PasswordSimTest : public SimFolder {
 protected:
  // One boot of a script from this folder; stops at its reset.
  SimRun Run(const std::string &script) {
    return RunProgram(SETUP_SIM_PROGRAM,
                      "--once --no-forms --state " + state_ + " --out " + dir_ + "/shots --script " +
                          PASSWORD_SCRIPTS "/" + script,
                      dir_);
  }
  SimRun RunOk(const std::string &script) {
    SimRun run = Run(script);
    EXPECT_EQ(run.status, 0) << script << "\n" << run.out << run.err;
    return run;
  }
  std::string StoreFile() {
    std::ifstream in(state_ + "/variables.bin", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

std::string Ucs2(const std::string &ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST_F(PasswordSimTest, PasswordsSetInSetupAreAskedForAtTheNextBoots) {
  RunOk("set_both.txt");
  // The user password gives user access; a set level asks nothing at setup entry.
  SimRun user = RunOk("boot_user.txt");
  EXPECT_TRUE(Has(user.out, "password boot: 1\naccess: 1 SystemAccess: 1\n")) << user.out;
  EXPECT_TRUE(Has(user.out, "password setup: done\naccess: 1 SystemAccess: 1\n")) << user.out;
  // The prompt's shot, taken before the script's first command, is where
  // every shot goes.
  std::ifstream shot(dir_ + "/shots/prompt.txt");
  std::stringstream prompt;
  prompt << shot.rdbuf();
  EXPECT_TRUE(Has(prompt.str(), "Enter Password")) << prompt.str();
  // Esc costs no try; the administrator's password gives full access.
  SimRun admin = RunOk("boot_admin.txt");
  EXPECT_TRUE(Has(admin.out, "password boot: 1\naccess: 2 SystemAccess: 0\n")) << admin.out;

  // A changed user password and a cleared administrator's: the new one
  // alone now gives administrator access, the old one is refused.
  RunOk("change_clear.txt");
  SimRun old = RunOk("three_wrong.txt");
  EXPECT_FALSE(Has(old.out, "password boot:")) << old.out;
  EXPECT_TRUE(Has(old.out, "reset: 0")) << old.out;

  // Cleared: the boot passes without a prompt.
  RunOk("clear_user.txt");
  SimRun none = RunOk("boot_no_prompt.txt");
  EXPECT_TRUE(Has(none.out, "password boot: 0\naccess: 0 SystemAccess: none\n")) << none.out;
  EXPECT_TRUE(Has(none.out, "password setup: done\naccess: 2 SystemAccess: 0\n")) << none.out;
}

// The Security page's questions store into the fields their names say:
// the administrator's alone asks nothing at boot and opens setup; the
// user's is asked for at boot and gives user access only.
TEST_F(PasswordSimTest, TheSecurityPagesQuestionsGuardWhatTheirNamesSay) {
  RunOk("form_set_admin.txt");
  bool damaged = false;
  HostVariableMap map = LoadVariableFile(state_ + "/variables.bin", &damaged);
  const std::vector<uint8_t> &record = map[HostVariableKey{kPasswordGuid, u"KELORBSetup"}].data;
  ASSERT_EQ(record.size(), 81u);
  EXPECT_TRUE(std::all_of(record.begin(), record.begin() + 40, [](uint8_t b) { return b == 0; })) << "no user password";
  EXPECT_EQ(record[40] | record[41] << 8, 0xFFFF) << "the administrator's field holds a hash";

  SimRun admin = RunOk("form_admin_boot.txt");
  EXPECT_TRUE(Has(admin.out, "password boot: 0\naccess: 0 SystemAccess: none\n")) << admin.out;
  EXPECT_TRUE(Has(admin.out, "password setup: done\naccess: 2 SystemAccess: 0\n")) << admin.out;

  RunOk("form_set_user.txt");
  SimRun user = RunOk("form_user_boot.txt");
  EXPECT_TRUE(Has(user.out, "password boot: 1\naccess: 1 SystemAccess: 1\n")) << user.out;
}

// With the disk's security enabled and its master password set (as the
// disk-security record shows them once a password change refreshed it),
// changing a setup password still asks for the current one.
TEST_F(PasswordSimTest, TheDisksStateWaivesNoCurrentSetupPassword) {
  RunOk("hdd_set.txt");
  RunOk("hdd_then_setup_password.txt");
  SimRun entry = RunOk("admin_a1_entry.txt");
  EXPECT_TRUE(Has(entry.out, "password setup: done\naccess: 2 SystemAccess: 0\n")) << entry.out;
}

// The salt comes from the firmware's random numbers: three new boards given
// the same passwords store three different records.
TEST_F(PasswordSimTest, NewBoardsStoreTheSamePasswordsUnderSaltsOfTheirOwn) {
  std::vector<std::vector<uint8_t>> records;
  for (const char *board : {"first", "second", "third"}) {
    const std::string state = dir_ + "/" + board;
    SimRun run = Sim({"setup", "password set user Usr-Pass1", "password set admin AdminPw", "save"}, "--no-forms",
                     state);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(Has(run.out, "password set: done\npassword set: done\n")) << run.out;
    records.push_back(Store(state)[HostVariableKey{kPasswordGuid, u"KELORBSetup"}].data);
    ASSERT_EQ(records.back().size(), 81u);
  }
  for (size_t a = 0; a < records.size(); a++) {
    for (size_t b = a + 1; b < records.size(); b++) {
      for (size_t field : {0, 40}) {
        EXPECT_FALSE(std::equal(records[a].begin() + field, records[a].begin() + field + 40, records[b].begin() + field))
            << "boards " << a << " and " << b << ", field at " << field;
      }
    }
  }
}

TEST_F(PasswordSimTest, ThreeWrongPasswordsHaltTheBootUntilReset) {
  RunOk("set_both.txt");
  SimRun run = RunOk("three_wrong.txt");
  // The prompt never returned: the right password after the third failure
  // was dropped, and only the reset ended the boot.
  EXPECT_FALSE(Has(run.out, "password boot:")) << run.out;
  EXPECT_FALSE(Has(run.out, "access:")) << run.out;
  EXPECT_TRUE(Has(run.out, "reset: 0")) << run.out;
  EXPECT_FALSE(Has(run.err, "setup-sim:")) << run.err;
}

TEST_F(PasswordSimTest, ATwentyCharacterPasswordFillsTheFieldAndTheBoxTakesNoMore) {
  RunOk("set_full.txt");
  SimRun run = RunOk("boot_long.txt");
  EXPECT_TRUE(Has(run.out, "password boot: 1\naccess: 2 SystemAccess: 0\n")) << run.out;
}

TEST_F(PasswordSimTest, TheStoreNeverHoldsATypedPassword) {
  RunOk("set_both.txt");
  RunOk("boot_user.txt");
  RunOk("change_clear.txt");
  std::string store = StoreFile();
  ASSERT_FALSE(store.empty());
  for (std::string typed : {"Usr-Pass1", "AdminPw", "NewUser"}) {
    std::string upper = typed, lower = typed;
    for (char &c : upper) c = static_cast<char>(toupper(c));
    for (char &c : lower) c = static_cast<char>(tolower(c));
    for (const std::string &form : {typed, upper, lower}) {
      EXPECT_EQ(store.find(form), std::string::npos) << form;
      EXPECT_EQ(store.find(Ucs2(form)), std::string::npos) << form;
    }
  }
}

// The earlier reversible form: the UCS-2 text upper-cased, each character
// j (from 1) XOR the low 16 bits of j x 0x5A3D.
std::vector<uint8_t> LegacyField(const std::string &text) {
  std::vector<uint8_t> field(40, 0);
  for (size_t j = 1; j <= 20; j++) {
    uint16_t ch = j <= text.size() ? static_cast<uint16_t>(toupper(text[j - 1])) : 0;
    ch = static_cast<uint16_t>(ch ^ static_cast<uint16_t>(j * 0x5A3D));
    field[(j - 1) * 2] = static_cast<uint8_t>(ch);
    field[(j - 1) * 2 + 1] = static_cast<uint8_t>(ch >> 8);
  }
  return field;
}

TEST_F(PasswordSimTest, AnOldReversibleRecordIsAcceptedOnceAndRewrittenAsAHash) {
  RunOk("boot_no_prompt.txt");
  bool damaged = false;
  HostVariableMap map = LoadVariableFile(state_ + "/variables.bin", &damaged);
  ASSERT_FALSE(damaged);
  HostVariableKey key{kPasswordGuid, u"KELORBSetup"};
  ASSERT_EQ(map.count(key), 1u);
  std::vector<uint8_t> legacy = LegacyField("legacy7");
  std::copy(legacy.begin(), legacy.end(), map[key].data.begin());
  ASSERT_TRUE(SaveVariableFile(state_ + "/variables.bin", map, -1));

  SimRun run = RunOk("legacy_boot.txt");
  EXPECT_TRUE(Has(run.out, "password boot: 1\naccess: 2 SystemAccess: 0\n")) << run.out;
  map = LoadVariableFile(state_ + "/variables.bin", &damaged);
  const std::vector<uint8_t> &field = map[key].data;
  ASSERT_EQ(field.size(), 81u);
  // Now a hash: the tag, and nothing of the old form left.
  EXPECT_EQ(field[0], 0xFF);
  EXPECT_EQ(field[1], 0xFF);
  EXPECT_FALSE(std::equal(legacy.begin(), legacy.end(), field.begin()));
  // And the same password still opens it.
  run = RunOk("legacy_boot.txt");
  EXPECT_TRUE(Has(run.out, "password boot: 1\n")) << run.out;
}

// A record whose size was changed (the hashes untouched) is damaged, not
// empty: the boot still asks; a field it holds whole opens as before, a
// field it cut opens nothing; only a record lacking just its quiet-boot
// byte is made whole by the engine's set-up.
TEST_F(PasswordSimTest, ARecordOfAnotherSizeStillAsksAndACutFieldOpensNothing) {
  RunOk("set_both.txt");
  bool damaged = false;
  const HostVariableMap stored = LoadVariableFile(state_ + "/variables.bin", &damaged);
  ASSERT_FALSE(damaged);
  const HostVariableKey key{kPasswordGuid, u"KELORBSetup"};
  ASSERT_EQ(stored.count(key), 1u);
  const std::vector<uint8_t> whole = stored.at(key).data;
  ASSERT_EQ(whole.size(), 81u);
  struct Case {
    size_t size;
    size_t sizeAfterSetUp;
    bool adminOpens;
  };
  const Case cases[] = {{80, 81, true}, {82, 82, true}, {60, 60, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    HostVariableMap map = stored;
    map[key].data.resize(c.size, 0);
    ASSERT_TRUE(SaveVariableFile(state_ + "/variables.bin", map, -1));
    SimRun user = RunOk("damaged_user.txt");
    EXPECT_TRUE(Has(user.out, "password boot: 1\naccess: 1 SystemAccess: 1\n")) << user.out;
    map = LoadVariableFile(state_ + "/variables.bin", &damaged);
    const std::vector<uint8_t> &after = map[key].data;
    ASSERT_EQ(after.size(), c.sizeAfterSetUp);
    const size_t kept = std::min(c.size, size_t{80});
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + kept, after.begin())) << "the fields are kept";
    SimRun admin = RunOk(c.adminOpens ? "boot_admin.txt" : "damaged_admin.txt");
    EXPECT_EQ(Has(admin.out, "password boot: 1\naccess: 2 SystemAccess: 0\n"), c.adminOpens) << admin.out;
    if (!c.adminOpens) {
      EXPECT_TRUE(Has(admin.out, "reset: 0")) << admin.out;
    }
  }
}

TEST_F(PasswordSimTest, TheDiskIsUnlockedByItsUserOrMasterPasswordAtPost) {
  SimRun set = RunOk("hdd_set.txt");
  EXPECT_TRUE(Has(set.out, "hdd status: count 1 supported 1 enabled 0 locked 0 frozen 0 user 0 master 0")) << set.out;
  EXPECT_TRUE(Has(set.out, "hdd set: done\nhdd set: done\n")) << set.out;
  EXPECT_TRUE(Has(set.out, "hdd status: count 1 supported 1 enabled 1 locked 0 frozen 0 user 1 master 1")) << set.out;

  // Next boot the disk is locked and its user password (any case) opens it.
  SimRun user = RunOk("hdd_unlock_user.txt");
  EXPECT_TRUE(Has(user.out, "enabled 1 locked 0")) << user.out;
  // A locked disk refuses a new password until it is unlocked.
  SimRun locked = RunOk("hdd_locked_refuses.txt");
  EXPECT_TRUE(Has(locked.out, "hdd set: refused\n")) << locked.out;
  EXPECT_TRUE(Has(locked.out, "locked 1")) << locked.out;
  // Esc goes to the master password; a disk opened by it shows the master item.
  SimRun master = RunOk("hdd_unlock_master.txt");
  EXPECT_TRUE(Has(master.out, "enabled 1 locked 0 frozen 0 user 1 master 1 show-master 1")) << master.out;
}

TEST_F(PasswordSimTest, FiveWrongTriesLeaveTheDiskLockedAndExpiredTriesAskForAPowerCycle) {
  RunOk("hdd_set.txt");
  SimRun wrong = RunOk("hdd_five_wrong.txt");
  EXPECT_TRUE(Has(wrong.out, "locked 1")) << wrong.out;
  EXPECT_TRUE(Has(wrong.out, "hdd tries left: 0\n")) << wrong.out;
  // A power cycle gives the tries back; five failed unlocks from the setup
  // page use them up, and the prompt shown when the disk comes back only
  // asks for a power cycle.
  SimRun expired = RunOk("hdd_expired.txt");
  EXPECT_TRUE(Has(expired.out, "hdd tries left: 0\nhdd replug: done\n")) << expired.out;
  EXPECT_TRUE(Has(expired.out, "password boot: 0\n")) << expired.out;
}

// A disk that is not there answers with a box: the lines after the call
// answer it; without one the run fails at once rather than waiting.
TEST_F(PasswordSimTest, CallsForAMissingDiskAnswerWithABoxTheNextLinesAnswer) {
  SimRun answered = RunProgram(std::string("timeout 60 ") + SETUP_SIM_PROGRAM,
                               "--once --no-forms --state " + state_ + " --script " PASSWORD_SCRIPTS "/hdd_absent.txt",
                               dir_);
  EXPECT_EQ(answered.status, 0) << answered.out << answered.err;
  EXPECT_TRUE(Has(answered.out, "hdd set: refused\nhdd clear: refused\nhdd set: done\n")) << answered.out;
  EXPECT_TRUE(Has(answered.out, "user 1")) << answered.out;

  std::filesystem::remove_all(state_);
  SimRun open = RunProgram(std::string("timeout 60 ") + SETUP_SIM_PROGRAM,
                           "--once --no-forms --state " + state_ + " --script " PASSWORD_SCRIPTS
                           "/hdd_absent_unanswered.txt",
                           dir_);
  EXPECT_EQ(open.status, 1) << open.out << open.err;
  EXPECT_TRUE(Has(open.err, "setup-sim: the script ended with a box open")) << open.err;
}

TEST_F(PasswordSimTest, ADiskPasswordChangedInABootCanBeRemovedInItUntilReadyToBoot) {
  RunOk("hdd_set.txt");
  SimRun run = RunOk("hdd_change_remove.txt");
  // set, change, then remove with the changed password.
  EXPECT_TRUE(Has(run.out, "hdd set: done\nhdd set: done\nhdd clear: done\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "enabled 0 locked 0")) << run.out;
  // After ready-to-boot the kept password is gone: the removal is refused.
  EXPECT_TRUE(Has(run.out, "hdd set: done\nready-to-boot: signalled\nhdd clear: refused\n")) << run.out;
  // A frozen disk refuses a new password.
  EXPECT_TRUE(Has(run.out, "hdd freeze: frozen\nhdd set: refused\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "frozen 1")) << run.out;
}

// A removal uses the password this boot kept, with its kind: the user's
// after a master password was set over it, the master's after the disk was
// unlocked with that; neither is refused or costs a try.
TEST_F(PasswordSimTest, ADisksUserPasswordIsRemovedWithThePasswordKeptWhateverWasSetAfterIt) {
  SimRun run = RunOk("hdd_set_then_remove.txt");
  EXPECT_TRUE(Has(run.out, "hdd set: done\nhdd set: done\nhdd clear: done\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "enabled 0 locked 0")) << run.out;
  EXPECT_TRUE(Has(run.out, "hdd tries left: 5\n")) << run.out;

  RunOk("hdd_set.txt");
  run = RunOk("hdd_master_then_remove.txt");
  EXPECT_TRUE(Has(run.out, "hdd clear: done\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "enabled 0 locked 0")) << run.out;
  EXPECT_TRUE(Has(run.out, "hdd tries left: 5\n")) << run.out;
}

}  // namespace
