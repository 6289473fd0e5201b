// The commands setup-sim runs after the engine has started (one a line,
// `#` comments; README.md has the whole list):
//   setup                               the engine's data set-up (forms, defaults)
//   set VARIABLE OFFSET WIDTH VALUE     a question value into the cache
//   save | discard                      SaveSetupChanges / DiscardSetupChanges
//   defaults std|mfg                    LoadSetupDefaults of that cache
//   print VARIABLE [OFFSET WIDTH]       the cached bytes of a variable
//   reset                               ends the script; the caller resets
// and the screen commands: key NAME, type TEXT, wait DURATION, shot NAME,
// expect TEXT, expect-not TEXT, click X Y, and box TYPE TITLE | MESSAGE
// (a post-time message box that the lines after it answer); the password
// and disk commands of sim_security.h.
// VARIABLE is an index or a name. Results go to *out; a failing command
// stops the script with a message in *err. *reset tells that the script
// asked for a reset, which the caller makes once nothing it owns is live
// (a reset abandons the frames it passes).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uefi_host/console/host_console.h"

class SimScreen;

struct SimScriptOptions {
  std::string outDir = ".";     // where `shot` writes its files
  // A screen a person watches: the run shows the console on it, a box the
  // script leaves open waits for the person's keys, and after the script
  // the console stays on the screen until the person quits.
  SimScreen *screen = nullptr;
  // Gives the screen back (the terminal to its shell) when the run ends
  // from inside a prompt that never returns.
  std::function<void()> closeScreen;
};

// Runs the script from line `first` on.
bool RunSimScript(const std::vector<std::string> &lines, const SimScriptOptions &options, std::string *out,
                  std::string *err, bool *reset, size_t first = 0);

// Runs `bringUp` (the consoles' arrival, whose sign-on may prompt) while
// the script's leading screen lines (type, key, wait, expect, expect-not,
// shot, click, reset) answer what it shows, as they answer a box. Stops at
// the first other line; *consumed is where the script goes on. A prompt
// the script leaves unanswered, or a halt, ends the process with the
// screen printed once the virtual clock has run past a limit; with a
// screen, the person answers once the lines have run out. False when a
// line failed (reported in *err).
bool RunSimScriptPrelude(const std::vector<std::string> &lines, const SimScriptOptions &options, std::string *out,
                         std::string *err,
                         const std::function<void()> &bringUp, size_t *consumed);

// A key by name ("F5", "Shift+Tab", "Ctrl+x", "Esc", "a"); false for a name
// it does not know.
bool ParseKeyName(const std::string &text, HostKey *key);
// A duration with its unit ("250ms", "2s", "100us", "1min") in 100 ns units.
bool ParseDuration(const std::string &text, uint64_t *hundredNanoseconds);

// Where the board's pointer is; false when the board has none.
bool BoardPointerAt(INT32 *x, INT32 *y);

// What the engine loaded: form sets, pages and variables, one a line.
void PrintEngineModel(std::string *out);
