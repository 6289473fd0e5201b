// setup-sim's boot-manager hand-over (see sim_post_flow.h).
#include "sim_post_flow.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "boot_option.h"
#include "driver_runtime.h"
#include "post_flow.h"
#include "post_flow_seams.h"
#include "post_hotkeys.h"
#include "post_manager.h"
#include "setup_engine.h"
#include "gui_setup_calls.h"
#include "sim_boot_disk.h"
#include "sim_setup_entry.h"
#include "startup.h"
#include "uefi/pi_hob.h"
#include "uefi/protocols/device_path.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/boot/host_boot_images.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/host_firmware.h"
#include "variable_cache.h"

namespace {

const EFI_GUID kGlobalGuid = EFI_GLOBAL_VARIABLE_GUID;

// Base 0 takes decimal, 0x hexadecimal and a leading 0 as octal, so "10" is Boot000A here while
// boot-loader reads it as Boot0010. The limit itself is allowed, and *value may be changed even on
// failure.
bool Number(const std::string &text, uint64_t limit, uint64_t *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  *value = strtoull(text.c_str(), &end, 0);
  return end != nullptr && *end == 0 && *value <= limit;
}

// Widens each byte to one code unit, which is right for ASCII text alone.
std::u16string Utf16Ascii(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// Null gives an empty string, the copy stops after 256 characters, and anything outside ASCII
// becomes "?".
std::string Narrow(const CHAR16 *text) {
  std::string narrow;
  for (size_t i = 0; text != nullptr && text[i] != 0 && i < 256; i++) {
    narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  }
  return narrow;
}

std::string Hex4(uint64_t value) {
  char text[8];
  snprintf(text, sizeof(text), "%04llX", static_cast<unsigned long long>(value & 0xFFFF));
  return text;
}

// Casts away const because the runtime service takes plain pointers. A size of 0 deletes the
// variable.
EFI_STATUS SetBytes(const std::u16string &name, const EFI_GUID &guid, UINT32 attributes, const void *data,
                    size_t size) {
  return gRT->SetVariable(const_cast<CHAR16 *>(name.c_str()), const_cast<EFI_GUID *>(&guid), attributes, size,
                          const_cast<void *>(data));
}

// The run of `post`: where a launch or setup jumps back to.
struct PostRun {
  // Valid just while RunPostFlowCommand is still on the stack.
  jmp_buf back;
  std::string *out = nullptr;
  // Stands unless a launch or the setup entry sets another end before jumping back.
  SimPostEnd end = SimPostEnd::kReturned;
  uint64_t startedAt = 0;  // virtual time of the call
  // Empty when no shot is wanted or it has been taken already.
  std::string shot;
  std::string outDir;
  std::string shotError;
  const SimPostScript *script = nullptr;
};
// Null outside a post run, which is how SimPostHandOver and SimPostStatus tell the difference.
PostRun *gRun;
// The option the last run launched.
std::string gBooted;

// The run's one shot, of the screen at the launch or the setup entry,
// whichever comes first.
void TakeShot() {
  if (gRun->shot.empty()) return;
  std::string base = gRun->outDir + "/" + gRun->shot;
  // Cleared before the files are written, so a failed shot is not tried again at a later point.
  gRun->shot.clear();
  // Draws the text console into the graphics output first, so that the picture shows it.
  HostGraphicsConsoleDraw();
  if (EFI_ERROR(HostGopSavePng(base + ".png"))) {
    // Kept for RunPostFlowCommand to report, since the flow itself has to go on.
    gRun->shotError = "cannot write " + base + ".png";
    return;
  }
  std::ofstream text(base + ".txt");
  text << HostConsoleScreenText() << "\n";
  // Flushing here brings out a write error that would otherwise pass unnoticed when the stream
  // closes.
  if (!text.flush()) {
    gRun->shotError = "cannot write " + base + ".txt";
    return;
  }
  *gRun->out += "shot: " + base + "\n";
}

}  // namespace

// The operating system the option starts never returns to the firmware.
VOID SimPostHandOver(EFI_HANDLE) {
  // A loader started outside post, for instance from the boot menu command, returns to the
  // firmware with its exit status.
  if (gRun == nullptr) return;
  const std::vector<HostBootImageRun> &runs = HostBootImageRuns();
  // The newest run is the loader now starting. Without a boot number it counts as 0xFFFF, and when
  // no option is found the name stays empty.
  UINT16 number = runs.empty() ? 0xFFFF : runs.back().bootCurrent.value_or(0xFFFF);
  const BOOT_OPTION *option = FindBootOption(number);
  const CHAR16 *name = option != nullptr ? option->Description : nullptr;
  TakeShot();
  gBooted = "Boot" + Hex4(number) + " \"" + Narrow(name) + "\"";
  *gRun->out += "boot: " + gBooted + "\n";
  // Read at the moment of launch, so the output shows whether BootNext is still set when the
  // system takes over.
  UINT16 next = 0;
  UINTN size = sizeof(next);
  EFI_STATUS status =
      gRT->GetVariable(const_cast<CHAR16 *>(u"BootNext"), const_cast<EFI_GUID *>(&kGlobalGuid), nullptr, &size, &next);
  *gRun->out += EFI_ERROR(status) ? std::string("bootnext: none\n") : "bootnext: Boot" + Hex4(next) + "\n";
  // Must be set before the jump, because RunPostFlowCommand reads it afterwards.
  gRun->end = SimPostEnd::kBooted;
  longjmp(gRun->back, 1);
}

namespace {

// The graphical setup's session: the boot menu and the text setup while
// the script can answer them; without anything to answer them the run
// ends at the entry. Leaving by saving ends the run for the reset that
// follows a save.
EFI_STATUS EnterSetup() {
  // The shot comes before the session can change the screen. State 6 is the boot menu, as in
  // SimPostStatus, and changes the line printed.
  TakeShot();
  *gRun->out += gPostState == 6 ? std::string("setup: boot menu\n")
                                : "setup: entered, first page " + std::to_string(gBootFlowStartPage) + "\n";
  if (!gRun->script->canAnswer()) {
    gRun->end = SimPostEnd::kSetup;
    longjmp(gRun->back, 1);
  }
  SimSetupOutcome outcome = SimSetupOutcome::kLeft;
  // The script is told of the open setup just for the length of the session, and it is closed
  // again before a save jumps away.
  gRun->script->setupOpen(true);
  EFI_STATUS status = SimRunSetupSession(&outcome);
  gRun->script->setupOpen(false);
  if (outcome == SimSetupOutcome::kSaved) {
    *gRun->out += "setup: saved\n";
    gRun->end = SimPostEnd::kSaved;
    longjmp(gRun->back, 1);
  }
  char text[48];
  snprintf(text, sizeof(text), "setup: left 0x%llx\n", static_cast<unsigned long long>(status));
  *gRun->out += text;
  // Leaving without saving hands the status back to the post flow, which carries on from there.
  return status;
}

}  // namespace

// A false result has two meanings: with *known false the line is some other command, with *known
// true it failed and *why says so. The words must not be empty.
bool RunPostSetupCommand(const std::vector<std::string> &words, std::string *out, std::string *why, bool *known) {
  const std::string &command = words[0];
  *known = true;
  uint64_t value = 0;
  EFI_STATUS status = EFI_SUCCESS;
  // A boot-option with bad arguments skips this branch and reaches the later one that gives the
  // usage text.
  if (command == "boot-option" && words.size() >= 4 && Number(words[1], 0xFFFF, &value) &&
      (words[2] == "active" || words[2] == "inactive")) {
    std::string name = words[3];
    for (size_t i = 4; i < words.size(); i++) name += " " + words[i];
    // Room for the fixed start of a load option: four bytes of attributes and two of path length.
    // The name and the path are appended behind it.
    std::vector<uint8_t> option(6);
    UINT32 attributes = words[2] == "active" ? 1 : 0;
    // The option's loader, on the board's disk in the state folder.
    std::vector<uint8_t> path;
    if (!SimWriteLoader(static_cast<UINT16>(value), &path, why)) return false;
    UINT16 pathLength = static_cast<UINT16>(path.size());
    memcpy(option.data(), &attributes, 4);
    memcpy(option.data() + 4, &pathLength, 2);
    for (char c : name) option.insert(option.end(), {static_cast<uint8_t>(c), 0});
    option.insert(option.end(), {0, 0});
    option.insert(option.end(), path.begin(), path.end());
    // Attributes 7 are non-volatile, boot-service and runtime access together.
    status = SetBytes(u"Boot" + Utf16Ascii(Hex4(value)), kGlobalGuid, 7, option.data(), option.size());
  } else if (command == "boot-order" || command == "boot-next") {
    std::vector<UINT16> numbers;
    for (size_t i = 1; i < words.size(); i++) {
      if (!Number(words[i], 0xFFFF, &value)) {
        *why = command + " needs option numbers";
        return false;
      }
      numbers.push_back(static_cast<UINT16>(value));
    }
    // An empty list is refused for boot-next but allowed for boot-order, where it removes the
    // order.
    if (command == "boot-next" && numbers.size() != 1) {
      *why = "boot-next needs one option number";
      return false;
    }
    // The numbers are stored as packed 16-bit values: "boot-order 3 0x12" writes 03 00 12 00.
    status = SetBytes(command == "boot-order" ? u"BootOrder" : u"BootNext", kGlobalGuid, 7, numbers.data(),
                      numbers.size() * sizeof(UINT16));
    // An empty order deletes the variable, which may not be there.
    if (numbers.empty() && status == EFI_NOT_FOUND) status = EFI_SUCCESS;
  } else if ((command == "boot-flow" || command == "tpm-boot-flow") && words.size() == 2 &&
             Number(words[1], 0xFFFFFFFF, &value)) {
    UINT32 flow = static_cast<UINT32>(value);
    // BootFlow is written without the non-volatile attribute, so it lasts for this boot, while
    // TPMBootFlow is kept across boots.
    status = command == "boot-flow"
                 ? SetBytes(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS, &flow, 4)
                 : SetBytes(u"TPMBootFlow", TPM_BOOT_FLOW_VARIABLE_GUID, 7, &flow, 4);
  } else if (command == "os-indications" && words.size() == 2 && Number(words[1], ~0ULL, &value)) {
    status = SetBytes(u"OsIndications", kGlobalGuid, 7, &value, sizeof(value));
  } else if (command == "boot-mode" && words.size() == 2 && (words[1] == "flash-update" || words[1] == "full")) {
    // The hand-off's boot mode for the rest of this boot.
    HostHobSetBootMode(words[1] == "full" ? BOOT_WITH_FULL_CONFIGURATION : BOOT_ON_FLASH_UPDATE);
    status = EFI_SUCCESS;
  } else if (command == "timeout" && words.size() == 2 && Number(words[1], 0xFFFF, &value)) {
    UINT16 seconds = static_cast<UINT16>(value);
    // SimPostStatus takes its seconds from the cache entry with this same index, 2.
    status = WriteSetupVariable(2, &seconds, sizeof(seconds));
  } else if (command == "boot-option" || command == "boot-flow" || command == "tpm-boot-flow" ||
             command == "os-indications" || command == "timeout" || command == "boot-mode") {
    *why = command == "boot-option" ? "boot-option needs a number, active or inactive, and a name"
           : command == "boot-mode" ? "boot-mode needs flash-update or full"
                                    : command + " needs a number";
    return false;
  } else {
    *known = false;
    return false;
  }
  if (EFI_ERROR(status)) {
    char text[64];
    snprintf(text, sizeof(text), "the variable cannot be written (0x%llx)", static_cast<unsigned long long>(status));
    *why = text;
    return false;
  }
  (void)out;
  return true;
}

// Describes the stage by gPostState. It can be called with no run in progress, and the time waited
// then counts as 0.
std::string SimPostStatus() {
  switch (gPostState) {
    case 3: {
      std::string status = "post: Del/F2 setup, F8 boot menu";
      if (gBootOptionHotkeyCount != 0) status += ", option hotkeys";
      // 0xFFFF means wait for a key; it also stands when the cached timeout is absent or too
      // short.
      UINT16 seconds = 0xFFFF;
      if (gVariableCache != nullptr && gVariableCacheEntries > 2 && gVariableCache[2].Buffer != nullptr &&
          gVariableCache[2].Size >= 2) {
        // Copied bytewise, so the buffer's alignment does not matter.
        memcpy(&seconds, gVariableCache[2].Buffer, sizeof(seconds));
      }
      // The clock counts in 100 ns units. With a timeout of 5 and 23000000 units gone, 2 whole
      // seconds have passed and the text says "boots in 3 s".
      uint64_t waited = gRun != nullptr ? (HostClockNow() - gRun->startedAt) / 10000000 : 0;
      status += seconds == 0xFFFF ? std::string("; waits for a key")
                                  : "; boots in " + std::to_string(waited < seconds ? seconds - waited : 0) + " s";
      // The logo is graphics, which a terminal does not show.
      if (gQuietBoot != 0) status += gQuietBoot == 1 ? " (logo shown, Tab: text screen)" : " (logo shown)";
      return status;
    }
    case 4:
    case 5: return "post: setup";
    case 6: return "post: the boot menu";
    case 7: return "post: booting";
    default: return "post: the sign-on";
  }
}

// Keeps its value after the run and is cleared when the next post starts; empty if that run
// launched nothing.
std::string SimBootedOption() { return gBooted; }

// Calls the post manager's flow with this program's setup entry in place. The flow either returns
// or is left by a jump from SimPostHandOver or EnterSetup; both ways meet at the same cleanup, and
// *end tells which it was.
bool RunPostFlowCommand(const std::string &shot, const std::string &outDir, const SimPostScript &script,
                        std::string *out, std::string *why, SimPostEnd *end) {
  POST_MANAGER_PROTOCOL *manager = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&POST_MANAGER_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&manager))) ||
      manager == nullptr) {
    *why = "the post manager is not installed";
    return false;
  }
  POST_MGR_RUN_POST_FLOW run = reinterpret_cast<POST_MGR_RUN_POST_FLOW>(manager->Member[POST_MANAGER_RUN_POST_FLOW]);
  // Static storage keeps what the flow changed after setjmp; automatic variables changed in
  // between could lose their values over the jump.
  static PostRun state;
  state = PostRun();
  state.out = out;
  state.shot = shot;
  state.outDir = outDir;
  state.script = &script;
  state.startedAt = HostClockNow();
  gRun = &state;
  gBooted.clear();
  static const GUI_SETUP_OPERATIONS kSimSetup = {
      .RunGraphicalSetup = EnterSetup,
      .BeginSetupEntry = [] {},
      .RunConfirmRequest = [](UINT16) {},
      .RebindAdvancedPageItems = [](const VOID *) {},
      .FindAdvancedPageNode = [](UINT32) -> VOID * { return nullptr; },
      .OpenAdvancedPage = [](UINT32) -> VOID * { return nullptr; },
  };
  // EnterSetup is the one entry that does work; the others do nothing or return null.
  SetGuiSetupOperations(&kSimSetup);
  // Raising the priority returns the current one, so raising and restoring at once is a way to
  // read it.
  EFI_TPL tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(tpl);
  // Zero on the direct call; the jumps come back here with 1 and take the other branch.
  if (setjmp(state.back) == 0) {
    EFI_STATUS status = run();
    // Takes the shot if neither a launch nor the setup entry did so; otherwise it does nothing.
    TakeShot();
    char text[48];
    snprintf(text, sizeof(text), "post: returned 0x%llx\n", static_cast<unsigned long long>(status));
    *out += text;
  } else {
    // A jump out of the flow leaves the task priority where the flow had it.
    gBS->RestoreTPL(tpl);
  }
  SetGuiSetupOperations(nullptr);
  // From here on a loader that runs returns its exit status again instead of jumping to a frame
  // that is gone.
  gRun = nullptr;
  *end = state.end;
  // A failed shot makes the command fail, though *end and the lines already in *out still describe
  // the run.
  if (!state.shotError.empty()) {
    *why = state.shotError;
    return false;
  }
  return true;
}
