// setup-sim as the boot manager's hand-over: the script commands that set
// up boot options and boot-flow requests, and `post`, which calls the post
// manager's RunPostFlow. A launch prints the option booted and ends the
// boot as a hand-over to an operating system would. Entering setup prints
// what setup was asked to open; the session then shows the boot menu and
// the text setup (sim_setup_entry.h) while the script has lines to answer
// them, else the boot ends there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "uefi/uefi.h"

// How the post flow ended: returned, an option launched, at the setup
// entry with nothing to answer setup, or setup left by saving (the caller
// resets).
enum class SimPostEnd { kReturned, kBooted, kSetup, kSaved };

// What the post run asks of the script that answers it.
struct SimPostScript {
  std::function<bool()> canAnswer;         // lines (or a person) left to answer a screen
  std::function<void(bool open)> setupOpen;  // the setup session's screens open and close
};

// The launch of an option's host boot image during `post`: it prints the
// option and ends the run as an operating system's start does. Outside a
// `post` run it does nothing (the image then returns as it was made to).
VOID SimPostHandOver(EFI_HANDLE image);

// The boot-option and request commands (`boot-option`, `boot-order`,
// `boot-next`, `boot-flow`, `tpm-boot-flow`, `os-indications`, `timeout`);
// false with *known false for a command that is not one of them.
bool RunPostSetupCommand(const std::vector<std::string> &words, std::string *out, std::string *why, bool *known);

// What the post flow is doing and which keys it takes, for the screen's
// status line while `post` runs.
std::string SimPostStatus();
// The option the last `post` launched ("Boot0001 \"Disk one\""); empty
// when it launched none.
std::string SimBootedOption();

// Runs the post flow until it returns, launches an option or enters
// setup; `shot` (or empty) names the PNG and text shot of the screen taken
// at that moment in `outDir`. Lines for *out; false with *why when the
// post manager cannot be found or the shot cannot be written.
bool RunPostFlowCommand(const std::string &shot, const std::string &outDir, const SimPostScript &script,
                        std::string *out, std::string *why, SimPostEnd *end);
