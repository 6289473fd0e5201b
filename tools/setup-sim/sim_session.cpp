// One boot after another of the simulated machine (see sim_session.h).
#include "sim_session.h"
#include "sim_security.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "../common/host_file.h"
#include "board_sim/board_sim.h"
#include "driver_runtime.h"
#include "setup_driver.h"
#include "setup_engine.h"
#include "setup_string_package.h"
#include "sim_boot_disk.h"
#include "sim_display.h"
#include "sim_script.h"
#include "startup.h"
#include "terminal_screen.h"
#include "window_screen.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/runtime/host_runtime.h"

namespace {

std::string StatusText(EFI_STATUS status) {
  char text[32];
  snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(status));
  return text;
}

// Creates the folder and its parents; false when one cannot be made.
bool MakeFolders(const std::string &path) {
  std::string partial;
  size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    partial = path.substr(0, at);
    if (partial.empty()) continue;
    struct stat info;
    if (stat(partial.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return false;
      continue;
    }
    if (mkdir(partial.c_str(), 0700) != 0) return false;
  }
  return true;
}

// Adds one package list of another driver, on a driver handle of its own.
bool AddFormFile(const std::string &path, std::string *err) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!host_file::ReadFile(path, &bytes, &error)) {
    *err += "setup-sim: " + error + "\n";
    return false;
  }
  std::string why;
  if (!BoardSimAddDriverFormSet(bytes, &why)) {
    *err += "setup-sim: " + path + ": " + why + "\n";
    return false;
  }
  return true;
}

// The screen a person watches, once the consoles exist; null for a
// headless run. *status 1 when the terminal cannot show the console.
std::unique_ptr<SimScreen> OpenScreen(const SimOptions &options, std::string *err, int *status) {
  std::unique_ptr<SimScreen> screen;
  std::string why;
  if (options.display == SimDisplay::kWindow) {
    screen = StartWindowScreen(&why);
    // Without a window the terminal shows the console.
    if (screen == nullptr) *err += "setup-sim: " + why + "; showing the console in the terminal\n";
  }
  if (options.display == SimDisplay::kTerminal || (options.display == SimDisplay::kWindow && screen == nullptr)) {
    screen = StartTerminalScreen(&why);
    if (screen == nullptr) {
      *err += "setup-sim: " + why + "\n";
      *status = 1;
    }
  }
  // A store that was damaged at this start: the person sees what was lost.
  if (screen != nullptr && HostVariableStoreWasDamaged()) {
    screen->SetNotice("the variable store was damaged: " +
                      DescribeVariableFileDamage(HostVariableStoreLoadReport()) + "; the damaged file is " +
                      options.stateDir + "/" + kSimVariableStoreName + ".damaged (any key goes on)");
  }
  return screen;
}

// The screen of this boot; null headless.
std::unique_ptr<SimScreen> gScreen;

// Gives the terminal back to its shell (or closes the window).
void CloseSimScreen() { gScreen.reset(); }

// Everything up to the driver's start and the consoles' arrival, with the
// screen opened once the consoles exist. False when the machine cannot be
// brought up; *status 1 when the driver fails or the screen cannot open.
bool BringUp(const SimOptions &options, SimScriptOptions *scriptOptions, std::string *out, std::string *err,
             int *status, size_t *firstLine) {
  *firstLine = 0;
  HostFirmwareConfig config;
  config.variableStorePath = options.stateDir + "/" + kSimVariableStoreName;
  // A person at the screen may leave the machine waiting as long as they
  // like; a script's run that waits on ends at the limit.
  if (options.display != SimDisplay::kHeadless) config.virtualWaitLimit = UINT64_MAX;
  // The setup driver stays resident: its memory is still allocated when the
  // machine stops, which the boot reports as such.
  config.reportPoolAtStop = false;
  if (HostFirmwareStart(config) == nullptr) {
    *err += "setup-sim: the host firmware cannot start\n";
    return false;
  }
  if (options.powerCutAfterWrite != 0) HostVariableStoreStopAfterWrite(options.powerCutAfterWrite);
  if (EFI_ERROR(HostHiiInstall())) {
    *err += "setup-sim: the HII services cannot be installed\n";
    return false;
  }
  BoardSimOptions board;
  if (!options.boardDataDir.empty()) board.dataDir = options.boardDataDir;
  std::string why;
  if (!BoardSimStart(board, &why)) {
    *err += "setup-sim: " + why + "\n";
    return false;
  }
  SimAddBoardLogos(board.dataDir);
  HostConsoleOptions console;
  if (!SimMonitorConsole(options.monitor, &console, err)) return false;
  if (!SimAddBoardDisk(options.stateDir, &why) || !SimAddBootDisk(options.stateDir, &why)) {
    *err += "setup-sim: " + why + "\n";
    return false;
  }
  for (const std::string &file : options.formFiles) {
    if (!AddFormFile(file, err)) return false;
  }
  EFI_HANDLE image = nullptr;
  EFI_STATUS loaded =
      BoardSimLoadSetupDriver(SetupDriverEntry, gSetupStringPackageList, gSetupStringPackageListSize, &image);
  if (EFI_ERROR(loaded)) {
    *err += "setup-sim: the setup driver does not load (" + StatusText(loaded) + ")\n";
    return false;
  }
  EFI_STATUS started = gBS->StartImage(image, nullptr, nullptr);
  *out += "driver started: " + StatusText(started) + "\n";
  *status = 0;
  if (EFI_ERROR(started)) {
    *err += "setup-sim: the setup driver failed to start (" + StatusText(started) + ")\n";
    *status = 1;
    return true;
  }
  // The consoles arrive after the driver, as on a board whose console
  // drivers start later; the driver's notifications see them arrive.
  // The sign-on may prompt (the boot password, the disk's): the script's
  // leading screen lines, then the person at the screen, answer it.
  if (EFI_ERROR(BoardSimInstallConsoles(console, true))) {
    *err += "setup-sim: the consoles cannot be installed\n";
    return false;
  }
  gScreen = OpenScreen(options, err, status);
  if (*status != 0) return true;
  scriptOptions->screen = gScreen.get();
  EFI_STATUS connected = EFI_SUCCESS;
  bool answered = RunSimScriptPrelude(options.script, *scriptOptions, out, err,
                                      [&] { connected = BoardSimAnnounceConsoles(); }, firstLine);
  if (EFI_ERROR(connected)) {
    *err += "setup-sim: the consoles cannot be announced\n";
    return false;
  }
  if (!answered) {
    *status = 1;
    return true;
  }
  *out += std::string("sign-on: ") + (gSignOnDone ? "done" : "not reached") + "\n";
  return true;
}

// Runs when no script is given: the engine's data set-up, then the boot
// manager's call of the post flow.
const std::vector<std::string> kDefaultScript = {"setup", "post"};

// One boot: everything up to the driver's start, then the script. Returns
// false when the machine cannot be brought up. A reset the script asks for
// is made last, when no object of this boot that owns memory is live, since
// a reset abandons the frames between it and the run.
bool Boot(const SimOptions &options, std::string *out, std::string *err, int *status) {
  bool reset = false;
  size_t firstLine = 0;
  bool ran = false;
  {
    SimScriptOptions scriptOptions;
    scriptOptions.outDir = options.outDir;
    scriptOptions.closeScreen = CloseSimScreen;
    bool brought = BringUp(options, &scriptOptions, out, err, status, &firstLine);
    if (brought && *status == 0) {
      ran = RunSimScript(options.script.empty() ? kDefaultScript : options.script, scriptOptions, out, err, &reset,
                         firstLine);
    }
    // The terminal is given back before anything is printed or reset.
    CloseSimScreen();
    if (!brought) return false;
    if (*status != 0) return true;
  }
  if (!ran) {
    *status = 1;
    return true;
  }
  PrintEngineModel(out);
  *status = 0;
  if (reset) gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return true;
}

}  // namespace

std::string DefaultStateDir() {
  const char *state = getenv("XDG_STATE_HOME");
  std::string base;
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char *home = getenv("HOME");
    base = std::string(home != nullptr ? home : "/tmp") + "/.local/state";
  }
  return base + "/board-setup/setup-sim";
}

namespace {

// What the boot has printed so far, for a run the host firmware ends (a
// hang, a fault real firmware would not survive).
struct BootOutput {
  std::string *out = nullptr;
  std::string *err = nullptr;
};
BootOutput gBootOutput;

// The host firmware ends the run: the screen is given back, then what the
// boot printed, the reason and the console go out, and the run fails.
void EndBootRun(const char *message) {
  CloseSimScreen();
  if (gBootOutput.out != nullptr) fputs(gBootOutput.out->c_str(), stdout);
  if (gBootOutput.err != nullptr) fputs(gBootOutput.err->c_str(), stderr);
  fprintf(stderr, "setup-sim: the run ended: %s\n---- screen\n%s\n----\n", message, HostConsoleScreenText().c_str());
  fflush(nullptr);
  _exit(1);
}

// Exit status of a boot process that ended with a reset.
constexpr int kResetExitStatus = 85;

// How a boot ended: with a reset (the next boot follows), or with the
// status the run ends with.
struct BootEnd {
  bool reset = false;
  int status = 1;
};

// One boot: the machine comes up, runs the script and stops; the host
// firmware's stop unloads the driver (whose unload frees and closes all it
// made) and takes the firmware down. Prints what the boot produced; pool
// the driver's unload left is said as such.
BootEnd RunBoot(const SimOptions &options) {
  std::string out, err;
  BootEnd end;
  bool brought = false;
  gBootOutput = BootOutput{&out, &err};
  HostSetEndRunHook(EndBootRun);
  HostClearLastReset();
  end.reset = HostRunUntilReset([&] { brought = Boot(options, &out, &err, &end.status); });
  // A reset from inside the run abandons its frames, the screen's among them.
  CloseSimScreen();
  HostFirmwareStop();
  HostSetEndRunHook(nullptr);
  gBootOutput = BootOutput{};
  if (HostPoolLeakedAtStop() != 0) {
    out += "memory: " + std::to_string(HostPoolLeakedAtStop()) + " pool block(s), " +
           std::to_string(HostPoolLeakedBytesAtStop()) + " byte(s) left after the setup driver's unload\n";
  }
  if (end.reset) out += "reset: " + std::to_string(static_cast<int>(HostLastReset().type)) + "\n";
  fputs(out.c_str(), stdout);
  fputs(err.c_str(), stderr);
  fflush(nullptr);
  if (!end.reset && !brought) end.status = 1;
  return end;
}

}  // namespace

int RunSimulator(const SimOptions &options, std::string *, std::string *err) {
  if (!MakeFolders(options.stateDir)) {
    *err += "setup-sim: " + options.stateDir + ": cannot create the state folder\n";
    return 1;
  }
  if (!MakeFolders(options.outDir)) {
    *err += "setup-sim: " + options.outDir + ": cannot create the output folder\n";
    return 1;
  }
  // The store is read and replaced as a regular file; anything else there
  // (a link, a device, a folder) is the person's to sort out.
  std::string store = options.stateDir + "/" + kSimVariableStoreName;
  struct stat info;
  if (lstat(store.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    *err += "setup-sim: " + store + ": " +
            (S_ISLNK(info.st_mode) ? "a symbolic link, not a regular file" : "not a regular file") + "\n";
    return 1;
  }
  for (uint32_t boot = 1;; boot++) {
    printf("boot %u\n", boot);
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
      *err += "setup-sim: cannot start a boot process\n";
      return 1;
    }
    if (child == 0) {
      BootEnd end = RunBoot(options);
      _exit(end.reset ? kResetExitStatus : end.status);
    }
    int raw = 0;
    if (waitpid(child, &raw, 0) != child || !WIFEXITED(raw)) {
      *err += "setup-sim: boot " + std::to_string(boot) + " ended abnormally\n";
      return 1;
    }
    int status = WEXITSTATUS(raw);
    if (status != kResetExitStatus) return status;
    if (options.once || (options.maxBoots != 0 && boot >= options.maxBoots)) return 0;
  }
}
