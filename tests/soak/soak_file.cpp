// The .soak file: a run's boots and their script lines as text.
#include <cstdlib>
#include <sstream>

#include "soak.h"

// Turns a run into text and back, so that a failing run can be kept and replayed. The boots and
// their lines survive the round trip, while the seed is written as a comment and reads back as 0.
// The parser works line by line, adding each script line to the boot opened last.
std::string FormatSoakRun(const SoakRun &run) {
  std::string text;
  if (run.seed != 0) text += "# seed " + std::to_string(run.seed) + "\n";
  for (const SoakBoot &boot : run.boots) {
    text += "boot";
    if (boot.powerCutAfterWrite != 0) text += " power-cut " + std::to_string(boot.powerCutAfterWrite);
    text += "\n";
    for (const std::string &line : boot.lines) text += line + "\n";
  }
  return text;
}

bool ParseSoakRun(const std::string &text, SoakRun *run, std::string *why) {
  *run = SoakRun();
  std::istringstream in(text);
  unsigned number = 0;
  for (std::string line; std::getline(in, line);) {
    number++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The space in the prefix keeps script commands such as "bootmenu" and "boot-order" from
    // starting a new boot.
    if (line == "boot" || line.compare(0, 5, "boot ") == 0) {
      SoakBoot boot;
      std::istringstream words(line.substr(4));
      std::string option, value;
      while (words >> option) {
        char *end = nullptr;
        // strtoull gives 0 for a word without digits, so that is refused together with a plain 0;
        // *end refuses a tail, as in "9x".
        if (option != "power-cut" || !(words >> value) ||
            (boot.powerCutAfterWrite = strtoull(value.c_str(), &end, 10)) == 0 || *end != 0) {
          *why = "line " + std::to_string(number) + ": boot takes only power-cut N (N from 1)";
          return false;
        }
      }
      run->boots.push_back(boot);
      continue;
    }
    // Blank and "#" lines are dropped only here; after the first boot they are kept as script
    // lines.
    if (run->boots.empty()) {
      if (line.empty() || line[0] == '#') continue;
      *why = "line " + std::to_string(number) + ": a script line before the first boot";
      return false;
    }
    run->boots.back().lines.push_back(line);
  }
  if (run->boots.empty()) {
    *why = "no boot";
    return false;
  }
  return true;
}

const char *SoakOutcomeName(SoakOutcome outcome) {
  switch (outcome) {
    case SoakOutcome::kClean: return "clean";
    case SoakOutcome::kCrash: return "crash";
    case SoakOutcome::kHang: return "hang";
    case SoakOutcome::kLeak: return "leak";
    case SoakOutcome::kDamaged: return "damaged state";
    case SoakOutcome::kHarness: return "harness error";
  }
  return "?";
}
