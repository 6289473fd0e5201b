// The setup driver in Debian's OVMF under QEMU, used as a person uses it:
// keys through QEMU's monitor (sendkey), the screen read from the serial
// console and kept as screen dumps (screendump, as PNG files in
// qemu-setup-shots/). The image is OVMF's with our setup driver, the OVMF
// board driver and the boot hand-over added by fv-build.
//
// The first case enters setup from OVMF's boot manager (Esc at its splash
// starts its menu application, whose SendForm our engine serves), leaves
// it, enters setup again from the board's boot manager (Del during the
// post flow's wait), changes "Preferred Resolution" on OVMF's platform page
// and saves: the save changes that variable and no other, and the machine
// resets. The second case boots again on the same variable store with a
// boot password set: OVMF starts at the new resolution, the hand-over runs
// the sign-on and the password prompt, and the boot order boots the shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "driver_runtime.h"
#include "ovmf_varstore.h"
#include "passwords.h"
#include "qemu_machine.h"
#include "screen_image.h"
#include "terminal_screen.h"
#include "uefi_host/host_firmware.h"

namespace qemu_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr EFI_GUID kSetupVariableGuid =
    EFI_GUID_INIT(0xEC87D643, 0xEBA4, 0x4BB5, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9);
constexpr uint32_t kNvBsRt = 7;
constexpr char kPassword[] = "qemu4pass";
// The resolution the first case chooses and the second expects.
constexpr uint32_t kWidth = 1024, kHeight = 768;

using qemu_test::ReadBytes;
using qemu_test::WriteBytes;

fs::path ShotDir() { return fs::path(QEMU_SETUP_DIR) / "qemu-setup-shots"; }
// The variable store the first case leaves for the second.
fs::path SavedVars() { return fs::path(QEMU_SETUP_DIR) / "vars-after-save.fd"; }

std::string MissingForQemu() {
  if (std::string(QEMU_PROGRAM).empty() || !fs::exists(QEMU_PROGRAM)) return "qemu-system-x86_64";
  if (!fs::exists(OVMF_VARS_IMAGE)) return "Debian's OVMF images";
  if (std::string(OVMF_SETUP_IMAGE).empty() || !fs::exists(OVMF_SETUP_IMAGE))
    return "the OVMF image with the setup driver (clang-14 and lld-14 build it)";
  return "";
}

// A variable store with the given variables seeded into it.
void Seed(Bytes *vars, const std::vector<StoredVariable> &variables) {
  for (const StoredVariable &v : variables) {
    std::string why;
    ASSERT_TRUE(AddStoredVariable(vars, v, &why)) << why;
  }
}

StoredVariable BootTimeout(uint16_t seconds) {
  return {u"BootTimeout", kSetupVariableGuid, kNvBsRt, {uint8_t(seconds), uint8_t(seconds >> 8)}};
}

// "KELORBSetup" with a user password, its field hashed as the driver
// hashes it (on the host firmware, which gives the salt).
StoredVariable PasswordRecord(const std::string &text) {
  SETUP_PASSWORD_RECORD record = {};
  CHAR16 field[PASSWORD_CHARACTERS] = {};
  for (size_t i = 0; i < text.size() && i < PASSWORD_CHARACTERS; i++) field[i] = static_cast<CHAR16>(text[i]);
  EXPECT_NE(HostFirmwareStart(), nullptr);
  EncodePasswordDefault(field, sizeof field);
  HostFirmwareStop();
  memcpy(record.UserPassword, field, sizeof field);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
  return {u"KELORBSetup", SETUP_PASSWORD_RECORD_GUID, kNvBsRt, Bytes(bytes, bytes + sizeof record)};
}

// The driven machine: the screen it shows, keys that wait for the screen
// to answer, shots kept as PNG files.
class Machine {
 public:
  // Boots with the first accelerator that runs this firmware.
  bool Boot(const fs::path &vars, const fs::path &fat, const std::vector<std::string> &extra, std::string *why) {
    for (const std::string &accel : QemuAccelerators()) {
      QemuConfig config{QEMU_PROGRAM, OVMF_SETUP_IMAGE, vars, fs::path(QEMU_SETUP_DIR) / "run", fat, accel, extra};
      if (!qemu_.Start(config, why)) continue;
      // KVM that cannot run OVMF says so at once.
      for (int i = 0; i < 20 && accel == "kvm" && !qemu_.KvmFailed() && qemu_.Serial().empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!qemu_.KvmFailed()) {
        accel_ = accel;
        return true;
      }
      qemu_.Kill();
      *why = "KVM cannot run this firmware here";
    }
    return false;
  }

  // Time limits: TCG is several times slower than KVM.
  std::chrono::seconds Limit(int kvmSeconds) const {
    return std::chrono::seconds(accel_ == "kvm" ? kvmSeconds : kvmSeconds * 4);
  }

  std::string Serial() const { return qemu_.Serial(); }
  // The screen from the serial output after `from` (a clear screen starts
  // each of the setup's screens, so the part after a boot step suffices).
  TerminalScreen Screen(size_t from = 0) const {
    TerminalScreen screen(80, 25);
    std::string serial = qemu_.Serial();
    screen.Feed(from < serial.size() ? serial.substr(from) : std::string());
    return screen;
  }

  // Waits for the condition over the screen (from serial offset `from`).
  bool WaitFor(const std::function<bool(const TerminalScreen &)> &condition, std::chrono::seconds limit,
               size_t from = 0) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (condition(Screen(from))) return true;
      if (qemu_.Ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  bool WaitForText(const std::string &text, std::chrono::seconds limit, size_t from = 0) {
    return WaitFor([&](const TerminalScreen &s) { return s.Shows(text); }, limit, from);
  }
  bool WaitForSerial(const std::string &text, std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && !qemu_.Ended()) {
      if (qemu_.Serial().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return qemu_.Serial().find(text) != std::string::npos;
  }

  // One key; then waits until the screen has answered (the serial output
  // grew and stayed still for half a second). The driver takes one key at
  // a time and drops the rest of a burst, so keys are never sent ahead.
  bool Key(const std::string &key) {
    size_t before = qemu_.Serial().size();
    if (!qemu_.SendKey(key)) return false;
    auto deadline = Clock::now() + Limit(5);
    size_t seen = before;
    auto still = Clock::now();
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      size_t now = qemu_.Serial().size();
      if (now != seen) {
        seen = now;
        still = Clock::now();
      } else if (seen != before && Clock::now() - still >= std::chrono::milliseconds(500)) {
        return true;
      }
    }
    return seen != before;
  }
  bool Type(const std::string &text) {
    for (char c : text) {
      std::string key(1, c);
      if (!Key(key)) return false;
    }
    return true;
  }

  // A screen dump kept as NAME.png among the shots; its pixels in *image.
  bool Shot(const std::string &name, ScreenImage *image = nullptr) {
    fs::create_directories(ShotDir());
    fs::path ppm = fs::path(QEMU_SETUP_DIR) / "run" / (name + ".ppm");
    ScreenImage local;
    ScreenImage *target = image != nullptr ? image : &local;
    std::string why;
    bool ok = qemu_.ScreenDump(ppm) && ReadPpm(ppm, target, &why) && WritePng(ShotDir() / (name + ".png"), *target, &why);
    fs::remove(ppm);
    return ok;
  }

  bool WaitForEnd(std::chrono::seconds limit, int *status) { return qemu_.WaitForEnd(limit, status); }
  QemuMachine &qemu() { return qemu_; }

 private:
  QemuMachine qemu_;
  std::string accel_;
};

// The variables that differ between two stores: added, removed or changed.
std::vector<std::u16string> ChangedVariables(const std::vector<StoredVariable> &before,
                                             const std::vector<StoredVariable> &after) {
  std::vector<std::u16string> changed;
  for (const StoredVariable &v : after) {
    const StoredVariable *old = FindStoredVariable(before, v.name, v.guid);
    if (old == nullptr || old->data != v.data || old->attributes != v.attributes) changed.push_back(v.name);
  }
  for (const StoredVariable &v : before) {
    if (FindStoredVariable(after, v.name, v.guid) == nullptr) changed.push_back(v.name);
  }
  return changed;
}

std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

std::vector<StoredVariable> VariablesOf(const fs::path &vars) {
  std::vector<StoredVariable> variables;
  std::string why;
  EXPECT_TRUE(ReadVariableStore(ReadBytes(vars), &variables, &why)) << vars << ": " << why;
  return variables;
}

// The item the popup list (a blue box over the page) highlights: the text
// that the terminal shows on black right after the box's blue.
std::string HighlightedListItem(const TerminalScreen &screen) {
  for (int y = 0; y < screen.rows(); y++) {
    for (int x = 1; x < screen.columns(); x++) {
      const TerminalCell &cell = screen.Cell(x, y);
      if (cell.character == ' ' || cell.background != 0 || screen.Cell(x - 1, y).background != 4) continue;
      std::string item;
      for (; x < screen.columns() && screen.Cell(x, y).background == 0 && screen.Cell(x, y).character != ' '; x++) {
        item += screen.Cell(x, y).character;
      }
      return item;
    }
  }
  return "";
}

class OvmfSetup : public testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingForQemu();
    if (!missing.empty()) GTEST_SKIP() << missing << " not installed: scripts/deps.sh installs it";
    run_ = fs::path(QEMU_SETUP_DIR) / "run";
    fs::remove_all(run_);
    fs::create_directories(run_ / "fat");
  }
  fs::path run_;
};

TEST_F(OvmfSetup, BootManagerSetupSavesThePreferredResolutionAndNothingElse) {
  fs::remove(SavedVars());
  Bytes vars = ReadBytes(OVMF_VARS_IMAGE);
  Seed(&vars, {BootTimeout(3)});
  fs::path varsPath = run_ / "vars.fd";
  WriteBytes(varsPath, vars);
  Machine m;
  std::string why;
  // OVMF's boot manager waits five seconds at its splash for Esc.
  ASSERT_TRUE(m.Boot(varsPath, run_ / "fat", {"-boot", "menu=on,splash-time=5000", "-device", "virtio-rng-pci"}, &why))
      << why;

  // OVMF's boot manager: Esc at the splash starts its menu, whose SendForm
  // opens our text setup on OVMF's form sets.
  ASSERT_TRUE(m.WaitForSerial("\x1b[2J", m.Limit(30))) << "the console never came up:\n" << m.qemu().Log();
  for (int i = 0; i < 40 && m.Serial().find("BdsDxe: starting Boot") == std::string::npos; i++) {
    ASSERT_TRUE(m.qemu().SendKey("esc"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  ASSERT_NE(m.Serial().find("starting Boot0001 \"UiApp\""), std::string::npos) << m.Serial();
  ASSERT_TRUE(m.WaitForText("F4: Save & Exit", m.Limit(30))) << m.Screen().Text();
  TerminalScreen boxed = m.Screen();
  EXPECT_NE(boxed.Row(0).find("Secure Boot Configuration"), std::string::npos)
      << "OVMF's first form set in our setup:\n" << boxed.Text();
  EXPECT_TRUE(boxed.Shows("Attempt Secure Boot")) << boxed.Text();
  EXPECT_TRUE(m.Shot("01-boot-manager-setup"));

  // Leaving it without saving returns to OVMF's boot manager, which boots
  // the first option: the board's hand-over.
  ASSERT_TRUE(m.Key("esc"));
  ASSERT_TRUE(m.WaitForText("Quit without saving?", m.Limit(10))) << m.Screen().Text();
  EXPECT_TRUE(m.Shot("02-quit-without-saving"));
  ASSERT_TRUE(m.Key("ret"));
  ASSERT_TRUE(m.WaitForSerial("\"Board boot manager\"", m.Limit(30))) << m.Serial();
  size_t handover = m.Serial().rfind("\"Board boot manager\"");

  // Del within the post flow's wait enters setup, with a tab for each of
  // OVMF's form sets.
  for (int i = 0; i < 20 && !m.Screen(handover).Shows("F4: Save & Exit"); i++) {
    ASSERT_TRUE(m.qemu().SendKey("delete"));
    m.WaitForText("F4: Save & Exit", std::chrono::seconds(1), handover);
  }
  ASSERT_TRUE(m.WaitForText("F4: Save & Exit", m.Limit(10), handover)) << m.Screen(handover).Text();
  TerminalScreen tabs = m.Screen(handover);
  EXPECT_NE(tabs.Row(1).find("Secure Boot Configuration"), std::string::npos) << tabs.Text();
  EXPECT_TRUE(m.Shot("03-setup-from-the-post-flow"));

  for (int i = 0; i < 30 && m.Screen(handover).Row(0).find("OVMF Platform Configuration") == std::string::npos; i++) {
    ASSERT_TRUE(m.Key("right"));
  }
  TerminalScreen page = m.Screen(handover);
  ASSERT_NE(page.Row(0).find("OVMF Platform Configuration"), std::string::npos) << page.Text();
  int choice = page.FindRow("Change Preferred");
  ASSERT_GE(choice, 0) << page.Text();
  EXPECT_TRUE(page.Shows("[1280x800]")) << "OVMF's own choice first:\n" << page.Text();
  EXPECT_TRUE(m.Shot("04-platform-page"));
  // What storage holds before the change.
  std::vector<StoredVariable> before = VariablesOf(varsPath);

  // The question, its list, the new resolution.
  ASSERT_TRUE(m.Key("down"));
  ASSERT_TRUE(m.Key("ret"));
  ASSERT_TRUE(m.WaitForText("Change Preferred Resolution for Next Boot", m.Limit(10), handover));
  std::string wanted = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  for (int i = 0; i < 40 && HighlightedListItem(m.Screen(handover)) != wanted; i++) {
    ASSERT_TRUE(m.Key("down"));
  }
  ASSERT_EQ(HighlightedListItem(m.Screen(handover)), wanted) << m.Screen(handover).Text();
  EXPECT_TRUE(m.Shot("05-resolution-list"));
  ASSERT_TRUE(m.Key("ret"));
  ASSERT_TRUE(m.WaitForText("[" + wanted + "]", m.Limit(10), handover)) << m.Screen(handover).Text();
  EXPECT_TRUE(m.Shot("06-resolution-changed"));

  // F10 and Yes: saved, and the machine resets (QEMU ends: -no-reboot).
  ASSERT_TRUE(m.Key("f10"));
  ASSERT_TRUE(m.WaitForText("Save configuration and exit?", m.Limit(10), handover)) << m.Screen(handover).Text();
  EXPECT_TRUE(m.Shot("07-save-and-exit"));
  ASSERT_TRUE(m.qemu().SendKey("ret"));
  int status = -1;
  ASSERT_TRUE(m.WaitForEnd(m.Limit(30), &status)) << "no reset after the save:\n" << m.Screen(handover).Text();
  EXPECT_EQ(status, 0);

  std::vector<StoredVariable> after = VariablesOf(varsPath);
  std::vector<std::u16string> changed = ChangedVariables(before, after);
  std::string names;
  for (const std::u16string &name : changed) names += " " + Narrow(name);
  EXPECT_EQ(names, " PlatformConfig") << "the save wrote other variables";
  const StoredVariable *config = nullptr;
  for (const StoredVariable &v : after) {
    if (v.name == u"PlatformConfig") config = &v;
  }
  ASSERT_NE(config, nullptr);
  ASSERT_GE(config->data.size(), 8u);
  uint32_t width = 0, height = 0;
  memcpy(&width, config->data.data(), 4);
  memcpy(&height, config->data.data() + 4, 4);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  fs::copy_file(varsPath, SavedVars(), fs::copy_options::overwrite_existing);
}

TEST_F(OvmfSetup, NextBootRunsAtTheNewResolutionAndTheHandOverAsksThePassword) {
  if (!fs::exists(SavedVars())) GTEST_SKIP() << "the first case left no variable store";
  Bytes vars = ReadBytes(SavedVars());
  Seed(&vars, {PasswordRecord(kPassword)});
  fs::path varsPath = run_ / "vars.fd";
  WriteBytes(varsPath, vars);
  // The shell that the boot order reaches shows the random number source
  // and ends the run.
  std::ofstream(run_ / "fat" / "startup.nsh")
      << "echo the-boot-order-booted-the-shell\r\ndh -p Rng\r\nstall 2000000\r\nreset -s\r\n";
  Machine m;
  std::string why;
  // No virtio-rng device this time: the board's random number source
  // (RDRAND of the emulated processor) stands in.
  ASSERT_TRUE(m.Boot(varsPath, run_ / "fat", {"-boot", "menu=on,splash-time=3000", "-cpu", "max"}, &why)) << why;

  // OVMF's own splash already at the saved resolution.
  ASSERT_TRUE(m.WaitForSerial("\x1b[2J", m.Limit(30))) << m.qemu().Log();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ScreenImage splash;
  ASSERT_TRUE(m.Shot("08-next-boot-splash", &splash));
  EXPECT_EQ(splash.width, kWidth);
  EXPECT_EQ(splash.height, kHeight);

  // The hand-over: the sign-on asks for the boot password.
  ASSERT_TRUE(m.WaitForSerial("\"Board boot manager\"", m.Limit(30))) << m.Serial();
  size_t handover = m.Serial().rfind("\"Board boot manager\"");
  ASSERT_TRUE(m.WaitForText("Enter Password", m.Limit(30), handover)) << m.Screen(handover).Text();
  EXPECT_TRUE(m.Shot("09-boot-password"));
  ASSERT_TRUE(m.Type("wrong"));
  ASSERT_TRUE(m.Key("ret"));
  ASSERT_TRUE(m.WaitForText("Invalid Password", m.Limit(10), handover)) << m.Screen(handover).Text();
  EXPECT_TRUE(m.Shot("10-invalid-password"));
  ASSERT_TRUE(m.Key("ret"));
  ASSERT_TRUE(m.Type(kPassword));
  EXPECT_TRUE(m.Screen(handover).Shows(std::string(strlen(kPassword), '*'))) << m.Screen(handover).Text();
  ASSERT_TRUE(m.qemu().SendKey("ret"));

  // After the wait the boot order runs: the shell starts.
  ASSERT_TRUE(m.WaitForSerial("\nthe-boot-order-booted-the-shell", m.Limit(60))) << m.Screen(handover).Text();
  ASSERT_TRUE(m.WaitForSerial("Handle dump by protocol 'Rng'", m.Limit(10)));
  ScreenImage shell;
  EXPECT_TRUE(m.Shot("11-shell", &shell));
  int status = -1;
  ASSERT_TRUE(m.WaitForEnd(m.Limit(30), &status)) << m.Serial().substr(m.Serial().size() > 2000 ? m.Serial().size() - 2000 : 0);
  EXPECT_EQ(status, 0);
  std::string serial = m.Serial();
  size_t dump = serial.rfind("Handle dump by protocol 'Rng'");
  size_t prompt = serial.find("Shell>", dump);
  EXPECT_LT(serial.find(": Rng", dump), prompt) << "the board's random numbers where QEMU gives none";
  EXPECT_EQ(serial.find("Invalid Password", serial.find("the-boot-order-booted-the-shell")), std::string::npos);
}

}  // namespace
}  // namespace qemu_test
