// setup-sim's board commands (see sim_board.h).
#include "sim_board.h"

#include "driver_runtime.h"
#include "fans.h"
#include "form_loading.h"
#include "hooks.h"
#include "setup_engine.h"
#include "system_info.h"

namespace {

// Colour escapes shown as marks: the label and value colours vanish, a
// warning becomes "!".
std::string Plain(const CHAR16 *text) {
  std::string out;
  // A null text gives an empty string, so callers need no check of their own.
  for (const CHAR16 *c = text; c != nullptr && *c != 0; c++) {
    if (*c == 0x1B) {
      const CHAR16 *end = c;
      while (*end != 0 && *end != u'm') end++;
      // An escape leaves a "!" when six characters, the ESC included, come before its "m" and the
      // one at index 4 is a 2.
      if (end - c == 6 && c[4] == u'2') out += "!";
      // An escape cut off by the end of the text stops the loop here; going on would step past the
      // terminator.
      if (*end == 0) break;
      c = end;
      continue;
    }
    if (*c == u'\n') out += " / ";
    else if (*c == 0x00B0) out += "deg";
    else out += *c < 0x80 ? static_cast<char>(*c) : '?';
  }
  return out;
}

void PrintSystemInfo(std::string *out) {
  static const UINT8 kSelectors[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18};
  for (UINT8 selector : kSelectors) {
    CHAR16 *text = nullptr;
    // A selector that fails or yields no text gets no line, so the number of lines varies.
    if (EFI_ERROR(GetSystemInfoText(selector, &text, nullptr)) || text == nullptr) continue;
    *out += "sysinfo " + std::to_string(selector) + ": " + Plain(text) + "\n";
    // The text is a pool allocation handed to this caller; Plain has already copied what the line
    // needs.
    gBS->FreePool(text);
  }
  for (UINT8 slot = 0; slot < 4; slot++) {
    CHAR16 *line = nullptr;
    GetDimmInfoLine(slot, &line);
    if (line == nullptr) continue;
    *out += "sysinfo dimm: " + Plain(line) + "\n";
    gBS->FreePool(line);
  }
  for (UINT8 port = 0; port < STORAGE_ENTRY_COUNT; port++) {
    CHAR16 *value = nullptr;
    GetStorageEntry(port, &value);
    if (value != nullptr) *out += "sysinfo storage: " + Plain(GetStorageLabel(port)) + Plain(value) + "\n";
  }
  // Indexed by the fan's Mode, so the order must match the list in the "fan" command; a Mode of 5
  // or more prints "?".
  static const char *const kModes[] = {"standard", "silent", "turbo", "manual", "full"};
  for (const FAN_PROFILE &fan : gFanProfileTable.Fan) {
    *out += "sysinfo fan " + std::to_string(fan.FanId) + ": " + (fan.Mode < 5 ? kModes[fan.Mode] : "?") +
            ", minimum duty " + std::to_string(fan.MinimumDuty) + "\n";
  }
}

}  // namespace

// Returns true with *handled false when the line is not a board command, which includes a known
// command with the wrong number of words. The words must not be empty, as the first is read
// unchecked.
bool SimBoardLine(const std::vector<std::string> &words, std::string *out, std::string *why, bool *handled) {
  *handled = false;
  const std::string &command = words[0];
  if (command == "board-setup" && words.size() == 1) {
    *handled = true;
    // Form data that is already loaded is kept, so a repeated board-setup runs just the hooks and
    // the board information again.
    if (gFormSetItemCount == 0 && EFI_ERROR(InitSetupData())) {
      *why = "the engine's data set-up failed";
      return false;
    }
    CallHook(HOOK_SETUP_STARTING, nullptr);
    CallHook(HOOK_SETUP_STARTING_LATE, nullptr);
    InitBoardInfo();
    *out += "board-setup: done\n";
    return true;
  }
  if (command == "sysinfo" && words.size() == 1) {
    *handled = true;
    PrintSystemInfo(out);
    return true;
  }
  if (command == "fan" && words.size() == 3) {
    *handled = true;
    static const char *const kFans[] = {"cpu", "chassis1", "chassis2"};
    static const char *const kModes[] = {"standard", "silent", "turbo", "manual", "full"};
    int fan = -1, mode = -1;
    // An unknown word leaves -1. The positions found are the values used below: "chassis2 turbo"
    // gives fan 2 and mode 2.
    for (int i = 0; i < 3; i++) fan = words[1] == kFans[i] ? i : fan;
    for (int i = 0; i < 5; i++) mode = words[2] == kModes[i] ? i : mode;
    if (fan < 0 || mode < 0) {
      *why = "fan needs cpu, chassis1 or chassis2 and standard, silent, turbo, manual or full";
      return false;
    }
    const FAN_PROFILE &block = gFanProfileTable.Fan[fan];
    // A copy, so that the call gets a pointer to local points and not into the profile table.
    FAN_CURVE_POINTS manual = block.Curve[FAN_CURVE_MANUAL];
    // The fan page passes the CPU fan's control kind, a chassis fan's variant.
    UINT32 variant = fan == 0 ? 2 : (block.ControlKind != 0 ? 1 : 0);
    ApplyFanSettings(block.FanId, static_cast<UINT32>(mode), &manual, variant, block.FanOff);
    *out += "fan " + words[1] + ": " + words[2] + "\n";
    return true;
  }
  return true;
}
