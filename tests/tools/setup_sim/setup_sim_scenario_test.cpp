// The setup driver on the simulated board with the OVMF forms present, each
// boot its own setup-sim process with the same state folder: changes of
// every kind of question saved and read back after a restart, with nothing
// else changed; a power cut at every write of a save; loading standard and
// manufacturing defaults; discarding.
#include <cstring>
#include <map>
#include <set>

#include "sim_runner.h"

namespace {

constexpr EFI_GUID kSetupGuid = EFI_GUID_INIT(0xEC87D643, 0xEBA4, 0x4BB5, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9);
constexpr EFI_GUID kPasswordGuid =
    EFI_GUID_INIT(0xC811FA38, 0x42C8, 0x4579, 0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34);
constexpr EFI_GUID kOcGuid = EFI_GUID_INIT(0xC05FBA7D, 0x7A92, 0x49E0, 0xBC, 0xEE, 0x23, 0x3B, 0x14, 0xDC, 0xA8, 0x03);

// One question change: variable, offset, width and the new value.
struct Change {
  const char *variable;
  EFI_GUID guid;
  unsigned offset, width;
  uint64_t value;
  const char *kind;
};

// A question of every kind the board's forms have, on three varstores.
const Change kChanges[] = {
    {"Setup", kSetupGuid, 60, 1, 0, "one-of"},
    {"Setup", kSetupGuid, 61, 1, 0, "checkbox"},
    {"Setup", kSetupGuid, 62, 2, 25, "decimal numeric"},
    {"Setup", kSetupGuid, 64, 4, 0x12345678, "hexadecimal numeric"},
    {"Setup", kSetupGuid, 70, 4, 0x00420041, "string"},
    {"Setup", kSetupGuid, 130, 3, 0x010203, "ordered list"},
    {"KELORBSetup", kPasswordGuid, 80, 1, 2, "one-of on the password record"},
    {"VARSTORE_OCMR_SETTINGS_NAME", kOcGuid, 0, 2, 1250, "numeric on another varstore"},
};

std::vector<std::string> SetLines() {
  std::vector<std::string> lines = {"setup"};
  for (const Change &c : kChanges) {
    lines.push_back(std::string("set ") + c.variable + " " + std::to_string(c.offset) + " " + std::to_string(c.width) +
                    " " + std::to_string(c.value));
  }
  return lines;
}

std::string HexBytes(uint64_t value, unsigned width) {
  std::string text;
  for (unsigned i = 0; i < width; i++) {
    char byte[4];
    snprintf(byte, sizeof(byte), "%02x", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
    text += byte;
  }
  return text;
}

class ScenarioTest : public SimFolder {
 protected:
  // Two boots that save, so the store holds what every later boot starts
  // from (the first save writes variables a new board lacks at the size
  // their defaults gave them; the next reads them back at their varstore's
  // size).
  void Settle() {
    for (int boot = 0; boot < 2; boot++) {
      SimRun run = Sim({"setup", "save"});
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_NE(run.out.find("save: done"), std::string::npos) << run.out;
    }
  }
};

TEST_F(ScenarioTest, SavedQuestionsComeBackAfterARestartAndNothingElseChanges) {
  Settle();
  HostVariableMap before = Store();
  std::vector<std::string> script = SetLines();
  script.push_back("save");
  SimRun run = Sim(script);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("save: done"), std::string::npos);
  HostVariableMap after = Store();

  // Exactly the changed bytes differ, in the changed variables only.
  std::map<std::string, std::set<unsigned>> changedBytes;
  for (const Change &c : kChanges) {
    for (unsigned i = 0; i < c.width; i++) changedBytes[c.variable].insert(c.offset + i);
    HostVariableKey key{c.guid, std::u16string(c.variable, c.variable + strlen(c.variable))};
    ASSERT_TRUE(after.count(key)) << c.variable;
    uint64_t stored = 0;
    memcpy(&stored, after[key].data.data() + c.offset, c.width);
    EXPECT_EQ(stored, c.value) << c.kind;
  }
  for (const auto &[key, variable] : after) {
    std::string name(key.name.begin(), key.name.end());
    auto old = before.find(key);
    ASSERT_NE(old, before.end()) << "new variable " << name;
    ASSERT_EQ(old->second.data.size(), variable.data.size()) << name;
    EXPECT_EQ(old->second.attributes, variable.attributes) << name;
    if (name == "SetUpdateCountVar") {
      // The board counts every save: one more.
      uint32_t saves = 0, savesBefore = 0;
      ASSERT_EQ(variable.data.size(), 4u);
      memcpy(&saves, variable.data.data(), 4);
      memcpy(&savesBefore, old->second.data.data(), 4);
      EXPECT_EQ(saves, savesBefore + 1);
      continue;
    }
    for (size_t i = 0; i < variable.data.size(); i++) {
      bool expected = changedBytes[name].count(static_cast<unsigned>(i)) != 0;
      if (!expected) {
        EXPECT_EQ(old->second.data[i], variable.data[i]) << name << " byte " << i;
      }
    }
  }
  EXPECT_EQ(before.size(), after.size());

  // The next boot's cache holds them.
  std::vector<std::string> reads = {"setup"};
  for (const Change &c : kChanges) {
    reads.push_back(std::string("print ") + c.variable + " " + std::to_string(c.offset) + " " + std::to_string(c.width));
  }
  SimRun next = Sim(reads);
  ASSERT_EQ(next.status, 0) << next.err;
  for (const Change &c : kChanges) {
    EXPECT_EQ(PrintedValue(next.out, c.variable, c.offset), HexBytes(c.value, c.width)) << c.kind;
  }
}

TEST_F(ScenarioTest, PowerCutAtEveryWriteOfASaveLeavesEveryVariableWhole) {
  Settle();
  HostVariableMap before = Store();
  std::filesystem::copy(state_, dir_ + "/settled", std::filesystem::copy_options::recursive);

  // How many writes the boot makes before the save, and with it.
  auto writes = [](const std::string &out) {
    size_t at = out.rfind(" writes ");
    return at == std::string::npos ? 0ul : std::stoul(out.substr(at + 8));
  };
  for (const char *copy : {"/count", "/count-save"}) {
    std::filesystem::copy(dir_ + "/settled", dir_ + copy, std::filesystem::copy_options::recursive);
  }
  std::vector<std::string> script = SetLines();
  SimRun unsaved = Sim(script, "", dir_ + "/count");
  script.push_back("save");
  SimRun saved = Sim(script, "", dir_ + "/count-save");
  ASSERT_EQ(saved.status, 0) << saved.err;
  HostVariableMap target = Store(dir_ + "/count-save");
  unsigned long first = writes(unsaved.out) + 1, last = writes(saved.out);
  // At least one write for each of the three changed variables.
  ASSERT_GE(last + 1, first + 3) << saved.out;

  for (unsigned long cut = first; cut <= last; cut++) {
    SCOPED_TRACE("power cut after write " + std::to_string(cut));
    std::string state = dir_ + "/cut";
    std::filesystem::remove_all(state);
    std::filesystem::copy(dir_ + "/settled", state, std::filesystem::copy_options::recursive);
    SimRun run = Sim(script, "--power-cut " + std::to_string(cut), state);
    EXPECT_EQ(run.status, 86) << run.err;
    HostVariableMap cutStore = Store(state);
    for (const auto &[key, variable] : cutStore) {
      std::string name(key.name.begin(), key.name.end());
      auto old = before.find(key);
      auto now = target.find(key);
      bool isOld = old != before.end() && old->second.data == variable.data;
      bool isNew = now != target.end() && now->second.data == variable.data;
      EXPECT_TRUE(isOld || isNew) << name << " is neither its old nor its new value";
    }
    SimRun next = Sim({"setup"}, "", state);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("setup: 0x0"), std::string::npos) << next.out;
  }
}

TEST_F(ScenarioTest, LoadDefaultsGivesTheFormsDefaultsAndKeepsThePasswords) {
  Settle();
  // A stored administrator password (asked for at setup entry, not at the
  // boot) and changed settings, then each defaults cache.
  SimRun stored = Sim({"setup", "password set admin Admin-1", "set Setup 60 1 0", "set Setup 62 2 7",
                       "set Setup 111 1 2", "save", "print KELORBSetup 40 40"});
  ASSERT_EQ(stored.status, 0) << stored.err;
  const std::string field = PrintedValue(stored.out, "KELORBSetup", 40);
  ASSERT_EQ(field.size(), 80u) << stored.out;
  ASSERT_NE(field, std::string(80, '0'));
  struct {
    const char *which;
    const char *setup60, *setup62, *setup111, *quietBoot;
  } const cases[] = {
      {"std", "01", "0300", "00", "01"},
      {"mfg", "00", "0a00", "01", "00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.which);
    SimRun run = Sim({"setup", std::string("defaults ") + c.which, "print Setup 60 1", "print Setup 62 2",
                      "print Setup 111 1", "print KELORBSetup 80 1", "print KELORBSetup 40 40", "print Setup 436 1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(PrintedValue(run.out, "Setup", 60), c.setup60);
    EXPECT_EQ(PrintedValue(run.out, "Setup", 62), c.setup62);
    EXPECT_EQ(PrintedValue(run.out, "Setup", 111), c.setup111);
    EXPECT_EQ(PrintedValue(run.out, "KELORBSetup", 80), c.quietBoot);
    EXPECT_EQ(PrintedValue(run.out, "KELORBSetup", 40), field) << "defaults never overwrite a stored password";
  }
}

TEST_F(ScenarioTest, DiscardBringsBackWhatStorageHolds) {
  Settle();
  SimRun run = Sim({"setup", "print Setup 62 2", "set Setup 62 2 29", "set Setup 60 1 0", "print Setup 60 1",
                    "discard", "print Setup 62 2"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string printedBefore = run.out.substr(0, run.out.find("discard:"));
  std::string printedAfter = run.out.substr(run.out.find("discard:"));
  EXPECT_EQ(PrintedValue(printedBefore, "Setup", 60), "00");
  EXPECT_EQ(PrintedValue(printedAfter, "Setup", 62), PrintedValue(printedBefore, "Setup", 62));
  EXPECT_EQ(PrintedValue(printedAfter, "Setup", 62), "0300");
}

}  // namespace
