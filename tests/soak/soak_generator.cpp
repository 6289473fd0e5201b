// Random runs: each boot follows one of a few plans (the post flow with its
// hotkeys, the text setup, the script's own commands, the boot menus and
// boxes), filled with random input from every key the consoles deliver.
#include <random>

#include "soak.h"

namespace {

const char *const kNamedKeys[] = {"Up",  "Down", "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins",
                                  "Del", "Enter", "Esc", "Tab", "Backspace", "Space", "F1", "F2", "F3",
                                  "F4",  "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
// The keys a person moves through setup with, drawn more often.
const char *const kMovingKeys[] = {"Up", "Down", "Left", "Right", "Enter", "Esc", "+", "-", "PgDn", "PgUp"};
const char *const kModifiers[] = {"Shift+", "Ctrl+", "Alt+", "Ctrl+Alt+", "Shift+Ctrl+"};
// Text in several scripts (UTF-8, all inside the basic plane).
const char *const kWords[] = {"Password1", "admin", "x", "0123456789", "Zz~!@$%^&*()_+{}|:<>?", "éèêëàç", "ßüöä",
                              "αβγδεζ",    "жизнь", "中文字符", "日本語かな", "한국어", "€✓★", "  spaced  ",
                              "#hash"};
// Boot flows the board knows, and two it does not.
const char *const kBootFlows[] = {"0x0", "0x1", "0x2", "0x4", "0x5", "0x6", "0x7", "0x9", "0xA", "0xB", "0x1005",
                                  "0xA001", "0xA002", "0x3", "0xFFFF"};
// Passwords the runs set and answer with: few, so that later boots often
// know the one an earlier boot stored.
const char *const kPasswords[] = {"Secret1", "abc", "PASSWORD", "Zq9"};

class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  SoakRun Run(uint64_t seed) {
    SoakRun run;
    run.seed = seed;
    unsigned boots = 1 + Below(5);
    for (unsigned i = 0; i < boots; i++) run.boots.push_back(Boot());
    return run;
  }

 private:
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : random_() % n; }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <typename T, size_t N>
  const T &Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

  SoakBoot Boot() {
    SoakBoot boot;
    lines_ = &boot.lines;
    if (Chance(15)) boot.powerCutAfterWrite = 1 + Below(30);
    Prelude();
    switch (Below(6)) {
      case 0:
      case 1: PostPlan(); break;
      case 2: SetupPlan(); break;
      case 3: CommandPlan(); break;
      case 4: MenuPlan(); break;
      default: SecurityPlan(); break;
    }
    if (Chance(10)) Add("reset");
    return boot;
  }

  void Add(const std::string &line) { lines_->push_back(line); }

  // The boot-password and disk prompts come before the script's first
  // command: the leading screen lines answer them.
  void Prelude() {
    unsigned answers = static_cast<unsigned>(Below(4));
    for (unsigned i = 0; i < answers; i++) {
      switch (Below(4)) {
        case 0: Add(std::string("type ") + Pick(kPasswords)); break;
        case 1: Add(std::string("type ") + Pick(kWords)); break;
        case 2: Add("key Esc"); break;
        default: Add("wait " + std::to_string(Below(3000)) + "ms"); break;
      }
      Add("key Enter");
    }
  }

  std::string Key() {
    std::string key;
    if (Chance(12)) key = Pick(kModifiers);
    unsigned kind = static_cast<unsigned>(Below(10));
    if (kind < 5) return key + Pick(kMovingKeys);
    if (kind < 8) return key + Pick(kNamedKeys);
    // Any printable character but '#', which a key line reads as a comment.
    char c = static_cast<char>(0x21 + Below(0x5E));
    if (c == '#') c = '$';
    return key + c;
  }

  std::string Text() {
    std::string text;
    unsigned words = 1 + static_cast<unsigned>(Below(3));
    for (unsigned i = 0; i < words; i++) text += (i ? " " : "") + std::string(Pick(kWords));
    return text;
  }

  // Random input while a screen of the driver's is open.
  void Input(unsigned count) {
    for (unsigned i = 0; i < count; i++) {
      unsigned kind = static_cast<unsigned>(Below(100));
      if (kind < 70) {
        Add("key " + Key());
      } else if (kind < 80) {
        Add("type " + Text());
      } else if (kind < 88) {
        // Inside the screen mostly, now and then far outside it.
        uint64_t limit = Chance(80) ? 1100 : 65536;
        Add("click " + std::to_string(Below(limit)) + " " + std::to_string(Below(limit)));
      } else if (kind < 97) {
        Add("wait " + std::to_string(Below(2000)) + "ms");
      } else {
        Add("wait " + std::to_string(1 + Below(90)) + "s");
      }
    }
  }

  // The way out of a screen: none, Esc until a box asks and Enter, or a
  // save and exit.
  void Leave() {
    switch (Below(4)) {
      case 0: break;
      case 1:
      case 2: {
        unsigned escapes = 1 + static_cast<unsigned>(Below(6));
        for (unsigned i = 0; i < escapes; i++) Add("key Esc");
        Add("key Enter");
        break;
      }
      default:
        Add(Chance(50) ? "key F10" : "key F4");
        Add("key Enter");
        break;
    }
  }

  void BootOptions() {
    unsigned loaders = static_cast<unsigned>(Below(4));
    for (unsigned i = 0; i < loaders; i++) Add("boot-loader " + std::to_string(1 + Below(6)) + " Disk " + Text());
    if (Chance(20)) Add("boot-option " + std::to_string(1 + Below(8)) + (Chance(70) ? " active " : " inactive ") + Text());
    if (Chance(20)) {
      std::string order = "boot-order";
      unsigned count = static_cast<unsigned>(Below(4));
      for (unsigned i = 0; i < count; i++) order += " " + std::to_string(Below(8));
      Add(order);
    }
    if (Chance(15)) Add("boot-next " + std::to_string(Below(8)));
  }

  // The boot manager's hand-over: a hotkey (or none) within the timeout,
  // then whatever it opened (Del and F2 the graphical setup).
  void PostPlan() {
    if (Chance(50)) Add("setup");
    BootOptions();
    Add("timeout " + std::to_string(Below(4)));
    if (Chance(15)) Add(std::string("boot-flow ") + Pick(kBootFlows));
    if (Chance(5)) Add(std::string("tpm-boot-flow ") + Pick(kBootFlows));
    if (Chance(5)) Add("os-indications " + std::to_string(Below(4)));
    Add("post");
    Add("wait " + std::to_string(Below(1500)) + "ms");
    static const char *const kHotkeys[] = {"Del", "F2", "F8", nullptr, nullptr};
    const char *hotkey = Pick(kHotkeys);
    if (hotkey != nullptr) Add(std::string("key ") + hotkey);
    Input(static_cast<unsigned>(Below(80)));
    Leave();
  }

  void SetupPlan() {
    Add("setup-ui");
    Input(5 + static_cast<unsigned>(Below(120)));
    Leave();
  }

  void CommandPlan() {
    Add("setup");
    unsigned count = 1 + static_cast<unsigned>(Below(12));
    for (unsigned i = 0; i < count; i++) {
      switch (Below(8)) {
        case 0:
        case 1:
          Add("set " + std::to_string(Below(40)) + " " + std::to_string(Below(480)) + " " +
              std::to_string(1 + Below(8)) + " " + std::to_string(random_()));
          break;
        case 2: Add("save"); break;
        case 3: Add("discard"); break;
        case 4: Add(Chance(50) ? "defaults std" : "defaults mfg"); break;
        case 5: Add("print " + std::to_string(Below(50))); break;
        case 6: Add("timeout " + std::to_string(Below(6))); break;
        default: Add(std::string("boot-flow ") + Pick(kBootFlows)); break;
      }
    }
  }

  // The boot menus outside the post flow and the post-time boxes.
  void MenuPlan() {
    BootOptions();
    switch (Below(3)) {
      case 0: Add("bootmenu"); break;
      case 1: Add("bootmenu popup"); break;
      default: {
        static const char *const kBoxes[] = {"ok", "ok-cancel", "yes-no"};
        Add(std::string("box ") + Pick(kBoxes) + " " + Text() + " | " + Text());
        break;
      }
    }
    Input(static_cast<unsigned>(Below(20)));
  }

  // Setup and disk passwords set, checked, used and cleared.
  void SecurityPlan() {
    Add("setup");
    unsigned count = 1 + static_cast<unsigned>(Below(8));
    for (unsigned i = 0; i < count; i++) {
      const char *who = Chance(50) ? "user" : "admin";
      const char *disk = Chance(70) ? "user" : "master";
      switch (Below(11)) {
        case 0:
        case 1: Add(std::string("password set ") + who + " " + Pick(kPasswords)); break;
        case 2: Add(std::string("password check ") + who + " " + Pick(kPasswords)); break;
        case 3: Add(std::string("password clear ") + who); break;
        case 4: Add("save"); break;
        case 5: Add(std::string("hdd set ") + disk + " 0 " + Pick(kPasswords)); break;
        case 6: Add(std::string("hdd unlock ") + disk + " 0 " + Pick(kPasswords)); break;
        case 7: Add(std::string("hdd clear ") + disk + " 0"); break;
        case 8: Add("hdd status 0"); break;
        case 9: Add(Chance(50) ? "hdd freeze" : "hdd ready-to-boot"); break;
        default: Add("password access"); break;
      }
    }
    if (Chance(30)) {
      Add("hdd replug 0");
      Prelude();
    }
    if (Chance(40)) {
      Add(Chance(50) ? "password boot" : "password setup");
      Add(std::string("type ") + Pick(kPasswords));
      Add("key Enter");
      Input(static_cast<unsigned>(Below(6)));
    }
  }

  std::mt19937_64 random_;
  std::vector<std::string> *lines_ = nullptr;
};

}  // namespace

SoakRun GenerateSoakRun(uint64_t seed) { return Generator(seed).Run(seed); }
