// The setup driver loaded, started, driven through its screens and
// unloaded again and again in one process on the simulated board: after
// every unload the boot services hold exactly what they held before the
// first load (pool, events, protocols, handles, registrations), and every
// global of the product libraries is as a freshly loaded image has it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board_sim/board_sim.h"
#include "animation.h"
#include "deferred_call.h"
#include "gui_application.h"
#include "pointer_dispatcher.h"
#include "root_controller.h"
#include "gui_toolkit/compositor/screen_buffer.h"
#include "screen_compositor.h"
#include "timer_service.h"
#include "driver_runtime.h"
#include "hook_table.h"
#include "hooks.h"
#include "uefi/protocols/form_browser2.h"
#include "live_allocations.h"
#include "product_globals.h"
#include "setup_driver.h"
#include "setup_engine.h"
#include "setup_string_package.h"
#include "sim_boot_disk.h"
#include "sim_display.h"
#include "sim_script.h"
#include "sim_security.h"
#include "tools/common/host_file.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/runtime/host_runtime.h"

namespace {

// What one start of the driver does before it is unloaded again: a
// script, then optionally a call of the driver's services as another
// driver makes it.
struct Cycle {
  const char *name;
  std::vector<std::string> script;
  void (*call)() = nullptr;
};

// Keys typed one at a time from a timer of virtual time, each once the one
// before was read: the graphical setup's loop takes one key a pass and
// drops any more that wait.
class KeyFeeder {
 public:
  explicit KeyFeeder(const std::vector<std::string> &names) {
    for (const std::string &name : names) {
      HostKey key;
      EXPECT_TRUE(ParseKeyName(name, &key)) << name;
      keys_.push_back(key);
    }
    EXPECT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Tick, this, &event_), EFI_SUCCESS);
    EXPECT_EQ(gBS->SetTimer(event_, TimerPeriodic, 1000000), EFI_SUCCESS);  // 100 ms
  }
  ~KeyFeeder() { gBS->CloseEvent(event_); }
  bool AllRead() const { return next_ == keys_.size() && HostConsolePendingKeys() == 0; }

 private:
  static VOID EFIAPI Tick(EFI_EVENT, VOID *context) {
    auto *self = static_cast<KeyFeeder *>(context);
    if (self->next_ < self->keys_.size() && HostConsolePendingKeys() == 0) HostConsoleQueueKey(self->keys_[self->next_++]);
  }
  std::vector<HostKey> keys_;
  size_t next_ = 0;
  EFI_EVENT event_ = nullptr;
};

// Two SendForm calls one after the other on the board's form sets, each
// opening the graphical setup, which Esc and Enter (the exit without
// saving) leave again.
void SendFormTwice() {
  EFI_FORM_BROWSER2_PROTOCOL *browser = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&EFI_FORM_BROWSER2_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&browser)),
            EFI_SUCCESS);
  std::vector<EFI_HII_HANDLE> handles = BoardSimHiiHandles();
  for (int call = 0; call < 2; call++) {
    KeyFeeder keys({"Esc", "Enter"});
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    EXPECT_EQ(browser->SendForm(browser, handles.data(), handles.size(), nullptr, 0, nullptr, &request), EFI_SUCCESS);
    EXPECT_TRUE(keys.AllRead()) << "the session ended before its keys";
  }
}

// The graphical setup's entry raises the setup-starting extension point
// (the date and time controls' overrides among its members).
void RaiseSetupStarting() { CallHook(HOOK_SETUP_STARTING, nullptr); }

const Cycle kCycles[] = {
    {"StartOnly", {}},
    {"DataSetUp", {"setup"}},
    {"TextSetupEnteredAndLeft",
     {"setup-ui", "key Right", "key Down", "key Enter", "key Esc", "key Esc", "expect Quit without saving?",
      "key Enter"}},
    {"ValuesDefaultsAndDiscard",
     {"setup", "set Setup 60 1 0", "defaults std", "defaults mfg", "discard", "print Setup 60 1"}},
    {"BootMenu", {"boot-loader 1 Disk one", "bootmenu", "key Esc"}},
    {"PopupBootMenu", {"bootmenu popup", "key Down", "key Esc"}},
    {"PasswordsInTheCache", {"setup", "password set admin Secret", "password check admin Secret",
                                "password clear admin", "password access"}},
    {"DiskPasswordSetAndRemoved", {"hdd set user 0 DiskPass", "hdd status 0", "hdd clear user 0"}},
    {"PostTimeBox", {"box yes-no Title | Message", "key Right", "key Enter"}},
    {"SendFormTwice", {}, SendFormTwice},
    {"SetupStartingOverrides", {"setup"}, RaiseSetupStarting},
    {"PostWithoutKey", {"timeout 0", "post"}},
    {"PostBootsAnOption", {"boot-loader 1 Disk one", "timeout 0", "post"}},
    {"PostSetupEnteredAndLeft", {"timeout 1", "post", "wait 300ms", "key Del", "key Esc", "key Enter"}},
    {"PostBootMenu", {"boot-loader 1 Disk one", "boot-loader 2 Disk two", "timeout 1", "post", "wait 300ms", "key F8",
                      "key Down", "key Enter"}},
};

// Loads the driver from the board's volume with its package list, as the
// firmware's loader does, and starts it.
EFI_STATUS StartDriver(EFI_HANDLE *image) {
  EFI_STATUS status = gBS->LoadImage(FALSE, HostImageHandle(), BoardSimSetupDriverPath(), nullptr, 0, image);
  if (EFI_ERROR(status)) return status;
  status = HostHiiInstallPackageListOnImage(*image, gSetupStringPackageList, gSetupStringPackageListSize);
  if (EFI_ERROR(status)) return status;
  return gBS->StartImage(*image, nullptr, nullptr);
}

class DriverRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/driver-restart-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    BringUpMachine();
  }

  // The host firmware with HII, the board with its disks, logos and forms,
  // the OVMF forms and (unless left out) the consoles, and the driver's
  // image registered.
  void BringUpMachine(bool consoles = true) {
    HostFirmwareConfig config;
    config.variableStorePath = dir_ + "/variables.bin";
    ASSERT_NE(HostFirmwareStart(config), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    BoardSimOptions board;
    std::string why;
    ASSERT_TRUE(BoardSimStart(board, &why)) << why;
    SimAddBoardLogos(board.dataDir);
    ASSERT_TRUE(SimAddBoardDisk(dir_, &why)) << why;
    ASSERT_TRUE(SimAddBootDisk(dir_, &why)) << why;
    for (const std::string &file : FormFiles()) {
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(host_file::ReadFile(file, &bytes, &why)) << why;
      ASSERT_TRUE(BoardSimAddDriverFormSet(bytes, &why)) << file << ": " << why;
    }
    if (consoles) {
      ASSERT_EQ(BoardSimConnectConsoles(HostConsoleOptions(), true), EFI_SUCCESS);
    }
    ASSERT_GE(BoardSimRegisterSetupDriver(SetupDriverEntry), 0);
  }

  void TearDown() override {
    HostFirmwareStop();
    std::filesystem::remove_all(dir_);
  }

  static std::vector<std::string> FormFiles() {
    std::vector<std::string> files;
    DIR *d = opendir(OVMF_FIXTURE_DIR);
    if (d == nullptr) return files;
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hpk") == 0) files.push_back(OVMF_FIXTURE_DIR "/" + name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
  }

  std::string dir_;
};

// The globals whose bytes differ from the snapshot, one a line.
std::string ChangedGlobals(const std::vector<ProductGlobal> &globals, const GlobalsSnapshot &pristine) {
  std::string lines;
  for (const std::string &line : GlobalsSnapshot(globals).ChangedSince(pristine)) lines += line + "\n";
  return lines;
}

// Starts the driver, runs the cycle's script and unloads it; failures
// name what was left behind. A boot that handed over to an operating
// system leaves that system's image running with what it was given: after
// one only the globals are checked, and *before is taken afresh.
void RunCycle(const Cycle &cycle, const std::string &dir, HostBootCensus *before,
              const std::vector<ProductGlobal> &globals, const GlobalsSnapshot &pristine) {
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(StartDriver(&image), EFI_SUCCESS);
  std::string out, err;
  bool reset = false;
  SimScriptOptions options;
  options.outDir = dir;
  ASSERT_TRUE(RunSimScript(cycle.script, options, &out, &err, &reset)) << out << err;
  ASSERT_FALSE(reset);
  if (cycle.call != nullptr) cycle.call();
  ASSERT_EQ(gBS->UnloadImage(image), EFI_SUCCESS);
  if (out.find("boot: Boot") != std::string::npos) {
    *before = HostBootCensusNow();
  } else {
    EXPECT_EQ(HostBootCensusDifference(*before, HostBootCensusNow()), "") << out;
  }
  EXPECT_EQ(ChangedGlobals(globals, pristine), "") << out;
}

class DriverUseTest : public DriverRestartTest, public ::testing::WithParamInterface<Cycle> {};

void PrintTo(const Cycle &cycle, std::ostream *os) { *os << cycle.name; }

// Each kind of use on its own, three times over: what one leaves behind
// shows up against it alone.
TEST_P(DriverUseTest, StartUseAndUnloadLeaveNothingBehind) {
  std::string error;
  std::vector<ProductGlobal> globals = FindProductGlobals(PRODUCT_SYMBOLS, &error);
  ASSERT_FALSE(globals.empty()) << error;
  GlobalsSnapshot pristine(globals);
  HostBootCensus before = HostBootCensusNow();
  for (int round = 0; round < 3 && !HasFailure(); round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunCycle(GetParam(), dir_, &before, globals, pristine);
  }
}

INSTANTIATE_TEST_SUITE_P(Uses, DriverUseTest, ::testing::ValuesIn(kCycles),
                         [](const ::testing::TestParamInfo<Cycle> &info) { return std::string(info.param.name); });

// A start that runs out of pool at its n-th allocation, for every n the
// start makes (before the consoles come: the sign-on is not part of it): a
// start that fails leaves nothing, and one that goes on without what it
// could not get unloads to nothing.
TEST_F(DriverRestartTest, AStartOutOfPoolAtAnyAllocationLeavesNothingBehind) {
  HostFirmwareStop();
  BringUpMachine(false);
  std::string error;
  std::vector<ProductGlobal> globals = FindProductGlobals(PRODUCT_SYMBOLS, &error);
  ASSERT_FALSE(globals.empty()) << error;
  GlobalsSnapshot pristine(globals);
  HostBootCensus before = HostBootCensusNow();
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(StartDriver(&image), EFI_SUCCESS);
  uint64_t allocations = HostBootCensusNow().poolSerial - before.poolSerial;
  ASSERT_EQ(gBS->UnloadImage(image), EFI_SUCCESS);
  ASSERT_GT(allocations, 10u);
  int failed = 0;
  for (uint64_t n = 0; n <= allocations && !HasFailure(); n++) {
    SCOPED_TRACE("the start's allocation " + std::to_string(n) + " fails");
    HostPoolFailAfter(static_cast<int64_t>(n));
    image = nullptr;
    EFI_STATUS status = StartDriver(&image);
    HostPoolFailAfter(-1);
    if (EFI_ERROR(status)) {
      failed++;
    } else {
      ASSERT_EQ(gBS->UnloadImage(image), EFI_SUCCESS);
    }
    EXPECT_EQ(HostBootCensusDifference(before, HostBootCensusNow()), "");
    EXPECT_EQ(ChangedGlobals(globals, pristine), "");
  }
  EXPECT_GT(failed, 0);
}

// The sign-on, run when the consoles arrive after the start, out of pool at
// one allocation in eight of those it makes: the driver unloads to what a
// sign-on that had all it asked for unloads to.
TEST_F(DriverRestartTest, ASignOnOutOfPoolLeavesNothingBehind) {
  std::string error;
  std::vector<ProductGlobal> globals = FindProductGlobals(PRODUCT_SYMBOLS, &error);
  ASSERT_FALSE(globals.empty()) << error;
  GlobalsSnapshot pristine(globals);
  HostBootCensus reference;
  uint64_t allocations = 0;
  for (int64_t n = -1; n < static_cast<int64_t>(allocations) && !HasFailure(); n += n < 0 ? 1 : 8) {
    SCOPED_TRACE("the sign-on's allocation " + std::to_string(n) + " fails");
    HostFirmwareStop();
    BringUpMachine(false);
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(StartDriver(&image), EFI_SUCCESS);
    uint64_t first = HostBootCensusNow().poolSerial;
    HostPoolFailAfter(n);
    EFI_STATUS status = BoardSimConnectConsoles(HostConsoleOptions(), true);
    HostPoolFailAfter(-1);
    if (n < 0) {
      ASSERT_EQ(status, EFI_SUCCESS);
      allocations = HostBootCensusNow().poolSerial - first;
    }
    ASSERT_EQ(gBS->UnloadImage(image), EFI_SUCCESS);
    if (n < 0) reference = HostBootCensusNow();
    EXPECT_EQ(HostBootCensusDifference(reference, HostBootCensusNow()), "");
    EXPECT_EQ(ChangedGlobals(globals, pristine), "");
  }
  EXPECT_GT(allocations, 100u);
}

// The whole machine (firmware, board, driver) started, used and stopped
// twenty times in one process: each bring-up finds the machine the first
// found, with the state the earlier rounds stored, and each stop (which
// unloads the driver) leaves nothing in the pool and the process's memory
// from growing.
TEST_F(DriverRestartTest, TheMachineStartsTwentyTimesInOneProcess) {
  const std::vector<std::string> script = {"setup", "set Setup 62 2 7", "save", "password set admin Round",
                                           "password clear admin", "print Setup 62 2"};
  HostBootCensus fresh = HostBootCensusNow();
  size_t lists = HostHiiPackageListCount();
  std::pair<size_t, size_t> heapAfterFirstStops;
  for (int round = 0; round < 20 && !HasFailure(); round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round != 0) BringUpMachine();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(HostBootCensusDifference(fresh, HostBootCensusNow()), "");
    EXPECT_EQ(HostHiiPackageListCount(), lists);
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(StartDriver(&image), EFI_SUCCESS);
    std::string out, err;
    bool reset = false;
    SimScriptOptions options;
    options.outDir = dir_;
    ASSERT_TRUE(RunSimScript(script, options, &out, &err, &reset)) << out << err;
    EXPECT_NE(out.find("value 0 Setup 62 0700"), std::string::npos) << out;
    HostFirmwareStop();
    EXPECT_EQ(HostPoolLeakedAtStop(), 0u);
    // What the first stop leaves in the process (containers of the host's
    // that a first use makes) stays; anything more grows with the rounds.
    if (round == 1) heapAfterFirstStops = {LiveHeapAllocations(), LiveHeapBytes()};
    if (round > 1) {
      EXPECT_EQ(std::make_pair(LiveHeapAllocations(), LiveHeapBytes()), heapAfterFirstStops);
    }
  }
  // The fixture's stop finds a machine to take down.
  BringUpMachine();
}

size_t Count(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// The toolkit's singletons, by name, with whether each exists now; every
// session creates all but the animation manager, which the first animation
// does.
std::string ToolkitSingletons() {
  std::string text;
  const std::pair<const char *, const void *> singletons[] = {
      {"application", gGuiApplication},  {"compositor", gScreenCompositor}, {"screen buffer", gGuiScreenBuffer},
      {"root", gRootController},         {"pointer", gPointerDispatcher},   {"timers", gTimerService},
      {"deferred calls", gDeferredCallQueue}, {"animations", gAnimationManager}};
  for (const auto &[name, object] : singletons) text += std::string(name) + (object != nullptr ? " made\n" : " none\n");
  return text;
}

// The graphical setup entered with Del at post, twice in one boot (a boot
// flow that brings every exit without saving back into setup) and then
// once after a restart in the same process: each unload leaves the pool as
// it was before the first load, with every global back at its load-time
// value and the toolkit's singletons gone, and the next start builds them
// all again.
TEST_F(DriverRestartTest, GraphicalSessionsAreTornDownAtUnloadAndBuiltAgainAfterARestart) {
  std::string error;
  std::vector<ProductGlobal> globals = FindProductGlobals(PRODUCT_SYMBOLS, &error);
  ASSERT_FALSE(globals.empty()) << error;
  GlobalsSnapshot pristine(globals);
  HostBootCensus before = HostBootCensusNow();
  const std::string none = ToolkitSingletons();
  ASSERT_EQ(none.find(" made"), std::string::npos) << none;
  std::string firstPage;
  for (int sessions : {2, 1}) {
    SCOPED_TRACE(std::to_string(sessions) + " session(s)");
    std::vector<std::string> script = {"boot-option 1 active Disk one", "boot-order 1", "timeout 1", "boot-flow 0x1",
                                       "post", "wait 1s"};
    for (int session = 0; session < sessions; session++) {
      script.insert(script.end(), {"key Del", "expect > Full POST Check  On"});
      if (session == 0) script.push_back("shot first_page");
      script.insert(script.end(), {"key Esc", "key Enter"});
    }
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(StartDriver(&image), EFI_SUCCESS);
    EXPECT_EQ(ToolkitSingletons(), none) << "nothing of the toolkit before a session";
    std::string out, err;
    bool reset = false;
    SimScriptOptions options;
    options.outDir = dir_;
    ASSERT_TRUE(RunSimScript(script, options, &out, &err, &reset)) << out << err;
    ASSERT_FALSE(reset);
    // The boot flow enters setup once more than the script answers.
    EXPECT_EQ(Count(out, "setup: entered"), size_t(sessions + 1)) << out;
    EXPECT_EQ(Count(out, "setup: left 0x0"), size_t(sessions)) << out;
    EXPECT_EQ(ToolkitSingletons(),
              "application made\ncompositor made\nscreen buffer made\nroot made\npointer made\ntimers made\n"
              "deferred calls made\nanimations none\n");
    // The restart's first page shows what the first start's did, all but
    // the clock.
    std::string page;
    std::ifstream shot(dir_ + "/first_page.txt");
    for (std::string line; std::getline(shot, line);) {
      if (line.find("System Time") == std::string::npos) page += line + "\n";
    }
    EXPECT_NE(page.find("Full POST Check"), std::string::npos) << page;
    if (firstPage.empty()) firstPage = page;
    EXPECT_EQ(page, firstPage);
    ASSERT_EQ(gBS->UnloadImage(image), EFI_SUCCESS);
    EXPECT_EQ(HostBootCensusDifference(before, HostBootCensusNow()), "") << out;
    EXPECT_EQ(ToolkitSingletons(), none);
    EXPECT_EQ(ChangedGlobals(globals, pristine), "") << out;
  }
}

// A hundred starts, one kind of use after another, in one process.
TEST_F(DriverRestartTest, HundredStartsAndUnloadsLeaveNothingBehind) {
  std::string error;
  std::vector<ProductGlobal> globals = FindProductGlobals(PRODUCT_SYMBOLS, &error);
  ASSERT_FALSE(globals.empty()) << error;
  GlobalsSnapshot pristine(globals);
  HostBootCensus before = HostBootCensusNow();
  for (int round = 0; round < 100 && !HasFailure(); round++) {
    const Cycle &cycle = kCycles[round % (sizeof(kCycles) / sizeof(kCycles[0]))];
    SCOPED_TRACE("round " + std::to_string(round) + ": " + cycle.name);
    RunCycle(cycle, dir_, &before, globals, pristine);
  }
}

}  // namespace
