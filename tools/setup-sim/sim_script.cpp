// The simulator's script commands, the screen commands that type on the
// console and read it back, and its print of the engine's model.
#include "sim_script.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "driver_runtime.h"
#include "form_loading.h"
#include "form_set_item.h"
#include "form_tables.h"
#include "post_popups.h"
#include "screen_buffer.h"
#include "setup_engine.h"
#include "sim_board.h"
#include "sim_boot_menu.h"
#include "sim_gui_texts.h"
#include "sim_post_flow.h"
#include "sim_screen.h"
#include "sim_setup_ui.h"
#include "text_setup.h"
#include "sim_security.h"
#include "sim_setup_entry.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/runtime/host_runtime.h"
#include "variable_info.h"

namespace {

std::string Hex(uint64_t value, int digits) {
  char text[24];
  snprintf(text, sizeof(text), "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string NameOf(const VARIABLE_INFO *variable) {
  std::string name;
  const CHAR16 *chars = VariableName(variable);
  for (size_t i = 0; i < VARIABLE_NAME_CHARS && chars[i] != 0; i++) name.push_back(static_cast<char>(chars[i]));
  return name;
}

bool ParseNumber(const std::string &text, uint64_t *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  *value = strtoull(text.c_str(), &end, 0);
  return end != nullptr && *end == 0;
}

// A variable by index or by name.
bool FindVariable(const std::string &word, UINT32 *index) {
  uint64_t number = 0;
  UINT32 count = FinishedVariableCount();
  if (ParseNumber(word, &number)) {
    *index = static_cast<UINT32>(number);
    return number < count;
  }
  for (UINT32 i = 0; i < count; i++) {
    if (NameOf(GetVariableRecord(i)) == word) {
      *index = i;
      return true;
    }
  }
  return false;
}

std::string CachedBytes(UINT32 index, uint64_t offset, uint64_t width) {
  std::string text;
  if (gVariableCache == nullptr || index >= gVariableCacheEntries) return "not cached";
  const VARIABLE_CACHE_ENTRY &entry = gVariableCache[index];
  uint64_t end = width == 0 ? entry.Size : offset + width;
  for (uint64_t at = offset; at < end; at++) {
    char byte[4];
    snprintf(byte, sizeof(byte), "%02x", at < entry.Size && entry.Buffer != nullptr ? entry.Buffer[at] : 0);
    text += byte;
  }
  return text.empty() ? "empty" : text;
}

bool RunLine(const std::vector<std::string> &words, std::string *out, std::string *why, bool *reset) {
  const std::string &command = words[0];
  UINT32 index = 0;
  if (command == "setup-screen" && words.size() == 2 && (words[1] == "text" || words[1] == "graphical")) {
    gSimTextSetupAtPost = words[1] == "text";
    *out += "setup-screen: " + words[1] + "\n";
    return true;
  }
  if (command == "setup" && words.size() == 1) {
    EFI_STATUS status = InitSetupData();
    *out += "setup: " + Hex(status, 1) + "\n";
    return true;
  }
  if (command == "set" && words.size() == 5) {
    uint64_t offset = 0, width = 0, value = 0;
    if (!FindVariable(words[1], &index) || !ParseNumber(words[2], &offset) || !ParseNumber(words[3], &width) ||
        !ParseNumber(words[4], &value) || width == 0 || width > 8) {
      *why = "set needs a known variable, an offset, a width of 1 to 8 and a value";
      return false;
    }
    EFI_STATUS status = SetSetupValue(index, static_cast<UINT32>(offset), static_cast<UINT32>(width), &value);
    if (EFI_ERROR(status)) {
      *why = "SetSetupValue failed: " + Hex(status, 1);
      return false;
    }
    return true;
  }
  if (command == "save" && words.size() == 1) {
    *out += std::string("save: ") + (SaveSetupChanges(nullptr) ? "done" : "failed") + "\n";
    return true;
  }
  if (command == "discard" && words.size() == 1) {
    *out += "discard: " + Hex(DiscardSetupChanges(FALSE, 0), 1) + "\n";
    return true;
  }
  if (command == "defaults" && words.size() == 2 && (words[1] == "std" || words[1] == "mfg")) {
    LoadSetupDefaults(words[1] == "std" ? gStdDefaultsCache : gMfgDefaultsCache, nullptr);
    *out += "defaults: " + words[1] + "\n";
    return true;
  }
  if (command == "print" && (words.size() == 2 || words.size() == 4)) {
    uint64_t offset = 0, width = 0;
    if (!FindVariable(words[1], &index) ||
        (words.size() == 4 && (!ParseNumber(words[2], &offset) || !ParseNumber(words[3], &width)))) {
      *why = "print needs a known variable and optionally an offset and a width";
      return false;
    }
    *out += "value " + std::to_string(index) + " " + NameOf(GetVariableRecord(index)) + " " +
            std::to_string(offset) + " " + CachedBytes(index, offset, width) + "\n";
    return true;
  }
  if (command == "reset" && words.size() == 1) {
    *reset = true;
    return true;
  }
  bool handled = false;
  if (!SimBootMenuLine(words, out, why, &handled)) return false;
  if (handled) return true;
  if (!SimBoardLine(words, out, why, &handled)) return false;
  if (handled) return true;
  bool known = false;
  if (RunPostSetupCommand(words, out, why, &known) || known) return why->empty();
  *why = "unknown command";
  return false;
}

// ---- The screen commands -------------------------------------------------------

// EFI scan codes of the named keys.
struct NamedKey {
  const char *name;
  uint16_t scanCode;
  char16_t unicodeChar;
};
const NamedKey kNamedKeys[] = {
    {"Up", 0x01, 0},     {"Down", 0x02, 0},     {"Right", 0x03, 0},  {"Left", 0x04, 0},   {"Home", 0x05, 0},
    {"End", 0x06, 0},    {"Ins", 0x07, 0},      {"Del", 0x08, 0},    {"PgUp", 0x09, 0},   {"PgDn", 0x0A, 0},
    {"F1", 0x0B, 0},     {"F2", 0x0C, 0},       {"F3", 0x0D, 0},     {"F4", 0x0E, 0},     {"F5", 0x0F, 0},
    {"F6", 0x10, 0},     {"F7", 0x11, 0},       {"F8", 0x12, 0},     {"F9", 0x13, 0},     {"F10", 0x14, 0},
    {"F11", 0x15, 0},    {"F12", 0x16, 0},      {"Esc", 0x17, 0},    {"Enter", 0, u'\r'}, {"Tab", 0, u'\t'},
    {"Backspace", 0, 8}, {"Space", 0, u' '},
};

constexpr uint32_t kLeftShift = 0x02, kLeftControl = 0x08, kLeftAlt = 0x20;

}  // namespace

bool ParseKeyName(const std::string &text, HostKey *key) {
  *key = HostKey{};
  std::string rest = text;
  for (;;) {
    size_t plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    std::string modifier = rest.substr(0, plus);
    if (modifier == "Shift") key->shiftState |= kLeftShift;
    else if (modifier == "Ctrl") key->shiftState |= kLeftControl;
    else if (modifier == "Alt") key->shiftState |= kLeftAlt;
    else return false;
    rest = rest.substr(plus + 1);
  }
  for (const NamedKey &named : kNamedKeys) {
    if (strcasecmp(rest.c_str(), named.name) == 0) {
      key->scanCode = named.scanCode;
      key->unicodeChar = named.unicodeChar;
      return true;
    }
  }
  if (rest.size() != 1 || static_cast<unsigned char>(rest[0]) < 0x21 || static_cast<unsigned char>(rest[0]) > 0x7E)
    return false;
  char ch = rest[0];
  // Shift with a letter types the capital, as the keyboard reports it.
  if ((key->shiftState & kLeftShift) != 0 && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  key->unicodeChar = static_cast<char16_t>(ch);
  return true;
}

bool ParseDuration(const std::string &text, uint64_t *hundredNanoseconds) {
  static const struct {
    const char *unit;
    uint64_t factor;
  } kUnits[] = {{"us", 10}, {"ms", 10000}, {"s", 10000000}, {"min", 600000000}};
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') digits++;
  if (digits == 0 || digits > 9) return false;
  uint64_t number = strtoull(text.substr(0, digits).c_str(), nullptr, 10);
  std::string unit = text.substr(digits);
  for (const auto &u : kUnits) {
    if (unit == u.unit) {
      *hundredNanoseconds = number * u.factor;
      return true;
    }
  }
  return false;
}

namespace {

// UTF-8 to UTF-16 for typed and shown text; false on a malformed sequence.
bool Utf16(const std::string &text, std::u16string *into) {
  into->clear();
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = 0;
    size_t more = 0;
    if (c < 0x80) code = c;
    else if ((c & 0xE0) == 0xC0) code = c & 0x1F, more = 1;
    else if ((c & 0xF0) == 0xE0) code = c & 0x0F, more = 2;
    else return false;
    if (more != 0 && i + more >= text.size()) return false;
    for (size_t k = 1; k <= more; k++) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    into->push_back(static_cast<char16_t>(code));
    i += more + 1;
  }
  return true;
}

// A shot name: letters, digits, '.', '-' and '_', not starting with '.', so
// that it names a file inside the output folder and nothing else.
bool SafeShotName(const std::string &name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

// The running script. Lines run one after another; while a box the script
// opened waits for keys, the lines after it run from a timer in virtual
// time, so that the keys they type answer the box.
class ScriptRun {
 public:
  ScriptRun(const std::vector<std::string> &lines, const SimScriptOptions &options, std::string *out,
            std::string *err, bool *reset, size_t first = 0)
      : lines_(lines), options_(options), out_(out), err_(err), reset_(reset), next_(first) {}

  // See RunSimScriptPrelude. The ticker runs at TPL_NOTIFY: the sign-on
  // prompts from the consoles' notification, at TPL_CALLBACK.
  bool Prelude(const std::function<void()> &bringUp, size_t *consumed) {
    std::string why;
    EFI_EVENT ticker = StartTicker(TPL_NOTIFY, &why);
    if (ticker == nullptr) {
      *err_ += "setup-sim: " + why + "\n";
      return false;
    }
    prelude_ = inBox_ = promptOpen_ = true;
    preludeStart_ = HostClockNow();
    resumeAt_ = 0;
    bringUp();
    prelude_ = inBox_ = promptOpen_ = false;
    gBS->CloseEvent(ticker);
    *consumed = next_;
    return !failed_;
  }

  bool Run() {
    RunLines();
    // A person's screen stays until the person quits, the clock following
    // real time in steps.
    while (options_.screen != nullptr && !failed_ && !*reset_ && !quit_) {
      PollScreen();
      HostClockAdvance(kStep);
    }
    return !failed_;
  }

 private:
  // What a line asks of the lines after it.
  enum class Next { kGoOn, kYield };

  // A line the bring-up's prompts may take: a screen line, a reset or
  // nothing at all.
  static bool PreludeLine(const std::string &raw) {
    size_t first = raw.find_first_not_of(" \t\r");
    if (first == std::string::npos || raw[first] == '#') return true;
    size_t end = raw.find_first_of(" \t\r", first);
    std::string command = raw.substr(first, end == std::string::npos ? std::string::npos : end - first);
    for (const char *name : {"type", "key", "wait", "expect", "expect-not", "shot", "click", "reset"}) {
      if (command == name) return true;
    }
    return false;
  }

  bool PreludeTextShown(const std::string &raw) const {
    size_t first = raw.find_first_not_of(" \t");
    if (first == std::string::npos || raw.compare(first, 7, "expect ") != 0) return true;
    if (HostClockNow() - preludeStart_ >= kPreludeLimit) return true;  // fails as it stands
    std::string text = raw.substr(first + 7);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return true;
    return SimScreenText().find(text.substr(start)) != std::string::npos;
  }

  void RunLines() {
    while (next_ < lines_.size() && !failed_ && !*reset_ && !postEnded_) {
      if (prelude_ && !PreludeLine(lines_[next_])) return;
      // At bring-up an expected text may not be drawn yet: it is looked
      // for again at the next step, until the limit.
      if (prelude_ && !PreludeTextShown(lines_[next_])) return;
      size_t number = next_++;
      lastLineAt_ = HostClockNow();
      Next after = Next::kGoOn;
      std::string why;
      if (!RunOne(lines_[number], &after, &why)) {
        Fail(number, why);
        return;
      }
      if (after == Next::kYield && inBox_) return;
    }
  }

  void Fail(size_t number, const std::string &why) {
    failed_ = true;
    std::string line = lines_[number];
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    *err_ += "setup-sim: script line " + std::to_string(number + 1) + " (" + line + "): " + why + "\n";
  }

  bool RunOne(const std::string &raw, Next *after, std::string *why) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') return true;
    line = line.substr(first);
    size_t space = line.find_first_of(" \t");
    std::string command = line.substr(0, space);
    std::string text = space == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", space));
    if (command == "type" || command == "expect" || command == "expect-not" || command == "box") {
      return RunText(command, text, after, why);
    }
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (command == "key" || command == "wait" || command == "shot" || command == "click") {
      return RunScreen(words, after, why);
    }
    if (command == "setup-ui" && words.size() == 1 && !inBox_) return OpenSetupUi(why);
    if (command == "reset" && promptOpen_) {
      // A prompt that halted the boot waits for the reset.
      gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    }
    if (command == "post" && !inBox_) return RunPost(words, why);
    if (inBox_) {
      *why = "only the screen commands run while a box is open";
      return false;
    }
    if (command == "password" || command == "hdd") {
      std::function<void(std::string *)> body;
      bool fromNotification = false;
      if (SimSecurityPrompt(words, &body, &fromNotification)) {
        return RunPrompt(body, why, fromNotification ? TPL_NOTIFY : TPL_CALLBACK);
      }
      return SimSecurityLine(words, out_, why);
    }
    if (command == "bootmenu" && words.size() == 1) {
      return RunPrompt([](std::string *text) { SimRunBootMenu(text, false); }, why);
    }
    if (command == "bootmenu" && words.size() == 2 && words[1] == "popup") {
      return RunPrompt([](std::string *text) { SimRunBootMenu(text, true); }, why);
    }
    return RunLine(words, out_, why, reset_);
  }

  bool RunText(const std::string &command, const std::string &text, Next *after, std::string *why) {
    std::u16string chars;
    if (text.empty() || !Utf16(text, &chars)) {
      *why = command + " needs a text";
      return false;
    }
    if (command == "type") {
      HostConsoleQueueText(chars.c_str());
      *after = Next::kYield;
      return true;
    }
    if (command == "box") return OpenBox(text, why);
    bool shown = SimScreenText().find(text) != std::string::npos;
    if (shown != (command == "expect")) {
      *why = std::string(shown ? "the screen shows \"" : "the screen does not show \"") + text + "\"\n" +
             "---- screen\n" + SimScreenText() + "\n----";
      return false;
    }
    return true;
  }

  bool RunScreen(const std::vector<std::string> &words, Next *after, std::string *why) {
    const std::string &command = words[0];
    if (command == "key") {
      HostKey key;
      if (words.size() != 2 || !ParseKeyName(words[1], &key)) {
        *why = "key needs a key name (F1-F12, Up, Down, Left, Right, Enter, Esc, Del, Tab, a letter...), "
               "optionally after Shift+, Ctrl+ or Alt+";
        return false;
      }
      HostConsoleQueueKey(key);
      *after = Next::kYield;
      return true;
    }
    if (command == "wait") {
      uint64_t duration = 0;
      if (words.size() != 2 || !ParseDuration(words[1], &duration)) {
        *why = "wait needs a duration such as 500ms, 2s, 100us or 1min";
        return false;
      }
      if (inBox_) {
        resumeAt_ = HostClockNow() + duration;
        *after = Next::kYield;
      } else {
        HostClockAdvance(duration);
      }
      return true;
    }
    if (command == "shot") return Shot(words, why);
    return Click(words, after, why);
  }

  bool Shot(const std::vector<std::string> &words, std::string *why) {
    if (words.size() != 2 || !SafeShotName(words[1])) {
      *why = "shot needs a name of letters, digits, '.', '-' and '_'";
      return false;
    }
    std::string base = options_.outDir + "/" + words[1];
    HostGraphicsConsoleDraw();
    EFI_STATUS status = HostGopSavePng(base + ".png");
    if (EFI_ERROR(status)) {
      *why = "cannot write " + base + ".png (" + Hex(status, 1) + ")";
      return false;
    }
    std::ofstream text(base + ".txt");
    text << SimScreenText() << "\n";
    if (!text.flush()) {
      *why = "cannot write " + base + ".txt";
      return false;
    }
    *out_ += "shot: " + base + "\n";
    return true;
  }

  // A left click at a position of the board pointer's screen: the pointer
  // moves there pressed, and lets go at the next step.
  bool Click(const std::vector<std::string> &words, Next *after, std::string *why) {
    uint64_t x = 0, y = 0;
    if (words.size() != 3 || !ParseNumber(words[1], &x) || !ParseNumber(words[2], &y) || x > 65535 || y > 65535) {
      *why = "click needs a column and a row";
      return false;
    }
    INT32 atX = 0, atY = 0;
    if (!BoardPointerAt(&atX, &atY)) {
      *why = "the board has no pointer";
      return false;
    }
    HostPointerMove(static_cast<int32_t>(x) - atX, static_cast<int32_t>(y) - atY);
    HostPointerSetButtons(true, false);
    releasePending_ = true;
    *after = Next::kYield;
    if (!inBox_) ReleaseButton();
    return true;
  }

  void ReleaseButton() {
    if (!releasePending_) return;
    HostPointerSetButtons(false, false);
    releasePending_ = false;
  }

  // `box TYPE TITLE | MESSAGE`: a message box of the post-time services,
  // answered by the lines that follow it.
  bool OpenBox(const std::string &text, std::string *why) {
    static const struct {
      const char *name;
      UINT8 type;
    } kTypes[] = {{"ok", MESSAGE_BOX_OK}, {"ok-cancel", MESSAGE_BOX_OK_CANCEL}, {"yes-no", MESSAGE_BOX_YES_NO}};
    size_t space = text.find(' ');
    size_t bar = text.find(" | ");
    const UINT8 *type = nullptr;
    for (const auto &t : kTypes) {
      if (space != std::string::npos && text.compare(0, space, t.name) == 0) type = &t.type;
    }
    std::u16string title, message;
    if (inBox_ || type == nullptr || bar == std::string::npos || bar <= space ||
        !Utf16(text.substr(space + 1, bar - space - 1), &title) || !Utf16(text.substr(bar + 3), &message) ||
        message.empty()) {
      *why = inBox_ ? "a box is open already" : "box needs ok, ok-cancel or yes-no, a title, \" | \" and a message";
      return false;
    }
    EFI_EVENT ticker = StartTicker(TPL_CALLBACK, why);
    if (ticker == nullptr) return false;
    inBox_ = true;
    resumeAt_ = 0;
    UINT8 result = 255;
    EFI_STATUS status = PopupMessageBox(title.c_str(), message.c_str(), *type, &result);
    inBox_ = false;
    gBS->CloseEvent(ticker);
    ReleaseButton();
    if (failed_) return true;  // the failing line has been reported
    if (EFI_ERROR(status)) {
      *why = "the message box failed (" + Hex(status, 1) + ")";
      return false;
    }
    *out_ += "box: " + std::to_string(result) + "\n";
    return true;
  }

  // A post prompt, answered by the lines that follow it as a box is. A
  // prompt that a notification shows runs at TPL_CALLBACK: the ticker then
  // runs above it.
  bool RunPrompt(const std::function<void(std::string *)> &body, std::string *why, EFI_TPL tpl = TPL_CALLBACK) {
    EFI_EVENT ticker = StartTicker(tpl, why);
    if (ticker == nullptr) return false;
    inBox_ = promptOpen_ = true;
    resumeAt_ = 0;
    body(out_);
    inBox_ = promptOpen_ = false;
    gBS->CloseEvent(ticker);
    return true;
  }

  // `setup-ui`: the text setup on the engine's forms, answered by the lines
  // that follow it as a box is. Leaving it by saving ends the boot with a
  // reset.
  bool OpenSetupUi(std::string *why) {
    EFI_EVENT ticker = StartTicker(TPL_CALLBACK, why);
    if (ticker == nullptr) return false;
    inBox_ = true;
    resumeAt_ = 0;
    bool saved = false;
    setupOpen_ = true;
    EFI_STATUS status = RunSetupUi(&saved);
    setupOpen_ = false;
    inBox_ = false;
    gBS->CloseEvent(ticker);
    ReleaseButton();
    if (failed_) return true;  // the failing line has been reported
    if (EFI_ERROR(status)) {
      *why = "the text setup failed (" + Hex(status, 1) + ")";
      return false;
    }
    *out_ += std::string("setup-ui: ") + (saved ? "saved" : "left") + "\n";
    if (saved) *reset_ = true;
    return true;
  }

  // `post [SHOT]`: the boot manager's call of the post flow; the lines
  // after it run while the flow waits for hotkeys. A launch or setup ends
  // the script there.
  bool RunPost(const std::vector<std::string> &words, std::string *why) {
    if (words.size() > 2 || (words.size() == 2 && !SafeShotName(words[1]))) {
      *why = "post takes an optional shot name of letters, digits, '.', '-' and '_'";
      return false;
    }
    EFI_EVENT ticker = StartTicker(TPL_CALLBACK, why);
    if (ticker == nullptr) return false;
    inBox_ = true;
    inPost_ = true;
    resumeAt_ = 0;
    SimPostEnd end = SimPostEnd::kReturned;
    // Setup at post opens while the script (or the person) can answer it,
    // as a box does.
    SimPostScript script;
    script.canAnswer = [this] { return !failed_ && (next_ < lines_.size() || options_.screen != nullptr); };
    script.setupOpen = [this](bool open) { setupOpen_ = open; };
    bool ran = RunPostFlowCommand(words.size() == 2 ? words[1] : "", options_.outDir, script, out_, why, &end);
    inBox_ = false;
    inPost_ = false;
    setupOpen_ = false;
    gBS->CloseEvent(ticker);
    ReleaseButton();
    if (failed_) return true;  // the failing line has been reported
    postEnded_ = end != SimPostEnd::kReturned;
    if (end == SimPostEnd::kSaved) *reset_ = true;
    // Keys, clicks and waits left after the hand-over go to the operating
    // system; a line left that checks or changes the firmware would never
    // run, so the script fails instead of passing without it.
    if (ran && end == SimPostEnd::kBooted) {
      for (size_t i = next_; i < lines_.size(); ++i) {
        std::istringstream in(lines_[i].substr(0, lines_[i].find('#')));
        std::string command;
        if (!(in >> command) || command == "key" || command == "type" || command == "click" || command == "wait")
          continue;
        *why = "the boot handed over to an operating system before line " + std::to_string(i + 1) + " (" +
               lines_[i] + ") could run";
        return false;
      }
    }
    return ran;
  }

  // The periodic timer that runs the script's steps while a box is open;
  // null with the reason when it cannot be made.
  EFI_EVENT StartTicker(EFI_TPL tpl, std::string *why) {
    EFI_EVENT ticker = nullptr;
    if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, tpl, Tick, this, &ticker)) ||
        EFI_ERROR(gBS->SetTimer(ticker, TimerPeriodic, kStep))) {
      if (ticker != nullptr) gBS->CloseEvent(ticker);
      *why = "cannot start the script's timer";
      return nullptr;
    }
    return ticker;
  }

  // Ends the process from inside a prompt that never returns: the screen
  // is given back, then what the run printed goes out.
  [[noreturn]] void EndRunNow(int status) {
    if (options_.closeScreen) options_.closeScreen();
    fputs(out_->c_str(), stdout);
    fputs(err_->c_str(), stderr);
    fflush(nullptr);
    _exit(status);
  }

  // What the machine is doing, for the screen's status line.
  std::string MachineStatus() const {
    if (prelude_) return "the machine starts";
    if (inPost_) return SimPostStatus();
    if (setupOpen_) return "setup";
    if (inBox_) return "a box waits for its answer";
    if (postEnded_ && !SimBootedOption().empty()) {
      return "booted " + SimBootedOption() + ": an operating system runs";
    }
    return next_ < lines_.size() ? "the script runs" : "the script has ended";
  }

  // One step of real time on the person's screen (100 ms).
  void PollScreen() {
    options_.screen->SetStatus(MachineStatus());
    quit_ = !options_.screen->Poll(kStepMs);
  }

  // One step of the script while a box is open.
  static VOID EFIAPI Tick(EFI_EVENT, VOID *context) {
    ScriptRun *self = static_cast<ScriptRun *>(context);
    self->ReleaseButton();
    SimScreen *screen = self->options_.screen;
    if (screen != nullptr && !self->quit_) {
      // One step of virtual time for one of real time; the person answers
      // the box once the script has run out.
      self->PollScreen();
      if (!self->quit_ && self->next_ >= self->lines_.size()) return;
    }
    if (self->quit_) {
      // A sign-on prompt asks again after Esc (and a halt never ends), and
      // the text setup asks before it is left: the person who quits there
      // ends the run. Other boxes close with Esc.
      if (self->prelude_ || self->promptOpen_ || self->setupOpen_) {
        *self->err_ += std::string("setup-sim: ") +
                       (self->setupOpen_ ? "left the text setup without saving"
                        : self->prelude_ ? "left at the sign-on's prompt"
                                         : "left at a prompt") +
                       "\n";
        self->EndRunNow(0);
      }
      if (HostConsolePendingKeys() == 0) HostConsoleQueueKey(HostKey{0x17, 0, 0, 0});
      return;
    }
    if (self->prelude_ && !self->failed_ && screen == nullptr &&
        (self->next_ >= self->lines_.size() || !PreludeLine(self->lines_[self->next_]))) {
      // Nothing left for the bring-up: a prompt still waiting past the
      // limit (or a halt) ends the run with the screen printed. A person
      // at a screen answers it instead.
      if (HostClockNow() - self->preludeStart_ < kPreludeLimit) return;
      *self->err_ += "setup-sim: the boot still waits at its prompt and the script has nothing more for it\n"
                     "---- screen\n" + SimScreenText() + "\n----\n";
      self->EndRunNow(1);
    }
    // The post flow ends by itself when its wait runs out; the setup it
    // opened does not. A flow that waits on for a key past its boot timeout
    // (or one without a timeout) with no line left to type it ends the run;
    // so does one after a failed line, as the Esc queued below need not end
    // a wait for a hotkey.
    if (self->inPost_ && !self->setupOpen_ && (self->failed_ || self->next_ >= self->lines_.size())) {
      bool pastLimit = screen == nullptr && HostClockNow() - self->lastLineAt_ >= PostWaitLimit();
      if (pastLimit) {
        *self->err_ += "setup-sim: the post flow still waits for a key and the script has nothing more for it\n"
                       "---- screen\n" + SimScreenText() + "\n----\n";
        self->EndRunNow(1);
      }
      if (!self->failed_) return;
    }
    if (self->failed_ || self->next_ >= self->lines_.size()) {
      // A script that failed or ended with the box open closes it with Esc,
      // so that the run ends instead of waiting.
      if (!self->failed_) {
        self->failed_ = true;
        *self->err_ += "setup-sim: the script ended with a box open\n";
      }
      if (self->promptOpen_) {
        // A halted prompt drops every key: the run ends here.
        self->EndRunNow(1);
      }
      // The text setup asks again on every way out: the run ends here, with
      // the screen it stopped at.
      if (self->setupOpen_) {
        *self->err_ += "---- screen\n" + SimScreenText() + "\n----\n";
        self->EndRunNow(1);
      }
      if (HostConsolePendingKeys() == 0) HostConsoleQueueKey(HostKey{0x17, 0, 0, 0});
      return;
    }
    // The box takes its keys first: the lines after a key see what it did.
    if (HostClockNow() < self->resumeAt_ || HostConsolePendingKeys() != 0) return;
    self->RunLines();
  }

  // How long the post flow may wait after the script's last line: its boot
  // timeout (none for 0xFFFF) and the bring-up's limit.
  static uint64_t PostWaitLimit() {
    UINT16 seconds = 0xFFFF;
    if (gVariableCache != nullptr && gVariableCacheEntries > 2 && gVariableCache[2].Buffer != nullptr &&
        gVariableCache[2].Size >= 2) {
      memcpy(&seconds, gVariableCache[2].Buffer, sizeof(seconds));
    }
    return (seconds == 0xFFFF ? 0 : seconds * 10000000ULL) + kPreludeLimit;
  }

  // Time between two steps while a box is open (100 ns units: 100 ms).
  static constexpr uint64_t kStep = 1000000;
  static constexpr int kStepMs = 100;
  // Virtual time the bring-up may wait with nothing from the script: 60 s.
  static constexpr uint64_t kPreludeLimit = 600000000ULL;

  const std::vector<std::string> &lines_;
  const SimScriptOptions &options_;
  std::string *out_;
  std::string *err_;
  bool *reset_;
  size_t next_ = 0;
  bool failed_ = false;
  bool inBox_ = false;
  bool setupOpen_ = false;  // the text setup runs (as a box does)
  bool promptOpen_ = false;  // a post prompt, which may never return
  bool inPost_ = false;      // the lines run while the post flow waits
  bool postEnded_ = false;   // an option booted or setup opened: no more lines
  bool releasePending_ = false;
  bool prelude_ = false;  // the lines answer the bring-up's prompts
  uint64_t preludeStart_ = 0;
  uint64_t lastLineAt_ = 0;  // when the latest line ran
  bool quit_ = false;  // the person asked to quit
  uint64_t resumeAt_ = 0;
};

}  // namespace

bool RunSimScript(const std::vector<std::string> &lines, const SimScriptOptions &options, std::string *out,
                  std::string *err, bool *reset, size_t first) {
  *reset = false;
  ScriptRun run(lines, options, out, err, reset, first);
  return run.Run();
}

bool RunSimScriptPrelude(const std::vector<std::string> &lines, const SimScriptOptions &options, std::string *out,
                         std::string *err, const std::function<void()> &bringUp, size_t *consumed) {
  bool reset = false;
  ScriptRun run(lines, options, out, err, &reset);
  return run.Prelude(bringUp, consumed);
}

void PrintEngineModel(std::string *out) {
  for (UINT32 i = 0; i < gFormSetItemCount; i++) {
    const FORM_SET_ITEM &item = gFormSetItems[i];
    if (i == gOwnFormSetItem || item.Package == nullptr || item.PackageSize < 22) continue;
    EFI_GUID guid;
    memcpy(&guid, item.Package + 6, sizeof(guid));
    char text[40];
    snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2,
             guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
             guid.Data4[6], guid.Data4[7]);
    *out += "formset " + std::string(text) + " class " + Hex(item.Class, 4) + " status " +
            Hex(FormSetItemStatus(i), 1) + "\n";
  }
  UINT32 pages = FinishedPageCount();
  for (UINT32 number = 0; number < pages; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page))) continue;
    *out += "page " + std::to_string(number) + " form " + Hex(page->FormId, 4) + " parent " +
            std::to_string(page->ParentPage) + " controls " + std::to_string(page->ControlCount) + "\n";
  }
  UINT32 variables = FinishedVariableCount();
  for (UINT32 index = 0; index < variables; index++) {
    const VARIABLE_INFO *variable = GetVariableRecord(index);
    uint64_t cached = gVariableCache != nullptr && index < gVariableCacheEntries ? gVariableCache[index].Size : 0;
    *out += "variable " + std::to_string(index) + " \"" + NameOf(variable) + "\" size " +
            std::to_string(variable->Size) + " cached " + std::to_string(cached) + "\n";
  }
  *out += "loaded formsets " + std::to_string(gFormSetItemCount > 0 ? gFormSetItemCount - 1 : 0) + " pages " +
          std::to_string(pages) + " variables " + std::to_string(variables) + " writes " +
          std::to_string(HostVariableStoreWriteCount()) + "\n";
}
