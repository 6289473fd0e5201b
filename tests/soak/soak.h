// The soak: random runs of the simulated machine over one state folder,
// each a few boots of setup-sim with a script of random input, sorted by
// how they end. A run is a text file (a .soak file) so that a failing one
// replays alone and shrinks to a short regression case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One boot: setup-sim's script lines, and the power cut armed for it
// (0: none).
struct SoakBoot {
  std::vector<std::string> lines;
  uint64_t powerCutAfterWrite = 0;
};

// A run: its boots in order, and the seed it was made from (0: written by
// hand or shrunk).
struct SoakRun {
  uint64_t seed = 0;
  std::vector<SoakBoot> boots;
};

// A .soak file: "boot [power-cut N]" starts a boot, the lines after it are
// its script; "#" lines before the first boot are comments.
std::string FormatSoakRun(const SoakRun &run);
bool ParseSoakRun(const std::string &text, SoakRun *run, std::string *why);

// A random run: several boots of post-time keys, the text setup, boot
// menus, boxes, passwords and disk passwords, waits, clicks and resets,
// some with a power cut.
SoakRun GenerateSoakRun(uint64_t seed);

enum class SoakOutcome { kClean, kCrash, kHang, kLeak, kDamaged, kHarness };
const char *SoakOutcomeName(SoakOutcome outcome);

// What a run came to: the outcome, a signature that names the fault (the
// sanitizer's report kind and the first frame of ours, the hang's place,
// the leak's size, the check that refused the state), the report itself,
// and how many boots ended in a way whose pool could be checked.
struct SoakResult {
  SoakOutcome outcome = SoakOutcome::kClean;
  std::string signature;
  std::string report;
  unsigned boots = 0;
  unsigned leakChecked = 0;
  unsigned powerCuts = 0;  // boots a power cut ended
  unsigned resets = 0;     // boots a reset ended
  unsigned handOvers = 0;  // boots that started an operating system
};

// Where the programs are and how long a boot may take.
struct SoakMachine {
  std::string setupSim;
  std::string formsDump;
  std::vector<std::string> formFiles;  // the board's and OVMF's package lists, for forms-dump
  std::string workDir;                 // the run's state folder goes below it
  unsigned bootSeconds = 300;
};

// Runs every boot on a new state folder, then the check of the state: one
// more boot that must start the driver and set up the engine, and
// forms-dump --state over the folder.
SoakResult RunSoak(const SoakMachine &machine, const SoakRun &run);

// Removes boots and lines while the run keeps failing with the same
// signature; at most `tries` runs. Returns the shortest run found.
SoakRun ShrinkSoakRun(const SoakMachine &machine, const SoakRun &run, const SoakResult &failure, unsigned tries);
