// setup-sim's boot of the simulated machine: the host firmware with its
// variable store in the state folder, HII, the board, the other drivers'
// form package lists, our driver loaded from the board's firmware volume
// and started, then the consoles. A reset ends one boot; the next boot
// starts from the same state, as after a power cycle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

// Where the machine's console goes: nowhere but the script's shots, or a
// screen a person watches and types on.
enum class SimDisplay { kHeadless, kTerminal, kWindow };

struct SimOptions {
  std::string stateDir;              // holds the variable store file
  std::vector<std::string> formFiles;  // other drivers' package lists
  std::string boardDataDir;          // empty: the board's built data
  std::string monitor;               // one of the board's monitors; empty: the host's display
  bool once = false;                 // stop at a reset instead of booting again
  uint32_t maxBoots = 0;             // stop at the reset that ends this boot; 0: no limit
  uint64_t powerCutAfterWrite = 0;   // 0: no power cut
  std::vector<std::string> script;   // commands run after start-up
  std::string outDir = ".";          // where the script's shots go
  SimDisplay display = SimDisplay::kHeadless;
};

// File of the variable store inside the state folder.
inline constexpr const char *kSimVariableStoreName = "variables.bin";

// Runs boots until one ends without a reset (or with one under `once` or
// after `maxBoots`), each boot in a process of its own, as a power cycle
// leaves nothing of the boot before but the state (a reset abandons the
// frames it passes, the tool's among them). Each boot prints what
// the engine loaded and the script's results to standard output and its
// problems to standard error (lines start with "setup-sim: "); *out and
// *err get what happens outside the boots. Returns the exit status (the
// last boot's; 86 after a power cut).
int RunSimulator(const SimOptions &options, std::string *out, std::string *err);

// The default state folder: $XDG_STATE_HOME (else ~/.local/state) and
// "board-setup/setup-sim" below it.
std::string DefaultStateDir();
