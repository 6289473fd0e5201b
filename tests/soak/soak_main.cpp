// soak-run: one random run of the simulated machine from a seed, a saved
// run replayed, or a failing run shrunk (see README.md).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "soak.h"

namespace {

// Turns the command line into one run, generated from a seed or parsed from a file, executes it
// through RunSoak and reports how it ended. Control goes straight down main: the arguments and the
// run are checked before a work folder is made, and the machine is filled in before the run
// starts. The outcome then decides between shrinking the run, saving it with its report, and
// clearing the work folder.
const char kUsage[] =
    "usage: soak-run --seed N [--work DIR] [--keep]\n"
    "       soak-run --replay FILE [--work DIR] [--keep]\n"
    "       soak-run --shrink FILE --out FILE [--work DIR] [--tries N]\n"
    "Runs one random run of the simulated machine (a few boots of setup-sim over one state\n"
    "folder, then a check of that folder) and prints how it ended: clean, crash, hang,\n"
    "leak or damaged state. A failing run is saved as DIR/run.soak with its report in\n"
    "DIR/report.txt; --shrink cuts such a run down while it fails the same way.\n"
    "  --work DIR       where the run's state and output go (default: a new folder in /tmp)\n"
    "  --keep           keep what a clean run made in the work folder too\n"
    "  --boot-seconds N the longest a boot may take before it counts as a hang (default 300)\n"
    "Exit status: 0 clean, 1 a fault, 2 a bad command line or a harness error.\n";

// Sorted because readdir promises no order. A folder that cannot be opened gives an empty list,
// not an error.
std::vector<std::string> HpkFiles(const std::string &dir) {
  std::vector<std::string> files;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // The size test keeps the subtraction from wrapping on short names, and skips a file called
    // just ".hpk".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hpk") == 0) files.push_back(dir + "/" + name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

// Prints the reason for a failure itself, so main only has to return 2.
bool ReadRun(const std::string &path, SoakRun *run) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "soak-run: %s: cannot read the file\n", path.c_str());
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string why;
  if (!ParseSoakRun(text.str(), run, &why)) {
    fprintf(stderr, "soak-run: %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  return true;
}

void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace

int main(int argc, char **argv) {
  std::string seedText, replay, shrink, out, work;
  bool keep = false;
  unsigned tries = 300, bootSeconds = 300;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it as an option. False when the command line ends first.
    auto value = [&](std::string *into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    std::string number;
    bool ok = true;
    // --tries and --boot-seconds fetch their value inside the condition: when it is missing, the
    // chain falls through to the last else and ok is false.
    if (arg == "--seed") ok = value(&seedText);
    else if (arg == "--replay") ok = value(&replay);
    else if (arg == "--shrink") ok = value(&shrink);
    else if (arg == "--out") ok = value(&out);
    else if (arg == "--work") ok = value(&work);
    else if (arg == "--keep") keep = true;
    else if (arg == "--tries" && (ok = value(&number))) tries = static_cast<unsigned>(strtoul(number.c_str(), nullptr, 10));
    else if (arg == "--boot-seconds" && (ok = value(&number))) bootSeconds = static_cast<unsigned>(strtoul(number.c_str(), nullptr, 10));
    else if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else ok = false;
    if (!ok) {
      fprintf(stderr, "soak-run: bad argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  // Each empty() adds 1, so a sum of 2 means exactly one mode was named: --seed alone gives 0 + 1
  // + 1.
  if ((seedText.empty() + replay.empty() + shrink.empty()) != 2 || (!shrink.empty() && out.empty()) ||
      bootSeconds == 0) {
    fputs(kUsage, stderr);
    return 2;
  }
  SoakRun run;
  if (!seedText.empty()) {
    char *end = nullptr;
    uint64_t seed = strtoull(seedText.c_str(), &end, 10);
    // Text after the digits is refused: "12x" leaves end at the x. Seed 0 is refused because it
    // marks a run without a seed, as the naming below relies on.
    if (end == nullptr || *end != 0 || seed == 0) {
      fprintf(stderr, "soak-run: --seed needs a number from 1\n");
      return 2;
    }
    run = GenerateSoakRun(seed);
  } else if (!ReadRun(replay.empty() ? shrink : replay, &run)) {
    return 2;
  }
  if (work.empty()) {
    // A writable array, since mkdtemp puts the folder's real name over the X's.
    char pattern[] = "/tmp/soak-run-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      fprintf(stderr, "soak-run: cannot make a work folder\n");
      return 2;
    }
    work = pattern;
  }
  std::error_code ignored;
  std::filesystem::create_directories(work, ignored);
  SoakMachine machine;
  machine.setupSim = SOAK_SETUP_SIM;
  machine.formsDump = SOAK_FORMS_DUMP;
  machine.formFiles = HpkFiles(SOAK_BOARD_FORMS);
  std::vector<std::string> ovmf = HpkFiles(SOAK_OVMF_FORMS);
  // Each folder's files are sorted on their own; the board's stay ahead of OVMF's.
  machine.formFiles.insert(machine.formFiles.end(), ovmf.begin(), ovmf.end());
  machine.workDir = work;
  machine.bootSeconds = bootSeconds;
  // Sanitizer faults end the process where they happen, with a report.
  setenv("ASAN_OPTIONS", "abort_on_error=1:detect_leaks=1", 0);
  // The final 0 in both calls leaves a value already in the environment as it is, so the caller's
  // own options win.
  setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1", 0);

  // A run read from a file also goes by its seed if it has one, otherwise by the file's name.
  std::string name = run.seed != 0 ? "seed " + std::to_string(run.seed) : replay.empty() ? shrink : replay;
  SoakResult result = RunSoak(machine, run);
  // A harness error says nothing about the run, so it leaves before anything is saved, shrunk or
  // cleared.
  if (result.outcome == SoakOutcome::kHarness) {
    fprintf(stderr, "soak-run: %s: %s\n", name.c_str(), result.signature.c_str());
    return 2;
  }
  bool clean = result.outcome == SoakOutcome::kClean;
  printf("%s: %s (%u boots, %u with their pool checked, %u power cuts, %u resets, %u hand-overs)%s%s\n", name.c_str(),
         SoakOutcomeName(result.outcome), result.boots, result.leakChecked, result.powerCuts, result.resets,
         result.handOvers, clean ? "" : ": ", clean ? "" : result.signature.c_str());
  if (!shrink.empty()) {
    if (clean) {
      fprintf(stderr, "soak-run: %s: the run does not fail, nothing to shrink\n", shrink.c_str());
      return 2;
    }
    // The result just obtained is the yardstick: a shorter run counts only if it fails in the same
    // way.
    SoakRun shrunk = ShrinkSoakRun(machine, run, result, tries);
    WriteFile(out, "# " + result.signature + "\n" + FormatSoakRun(shrunk));
    size_t lines = 0;
    for (const SoakBoot &boot : shrunk.boots) lines += boot.lines.size();
    printf("shrunk to %zu boot(s), %zu line(s): %s\n", shrunk.boots.size(), lines, out.c_str());
  } else if (!clean) {
    // Reached for --seed and --replay only; a shrink writes just its --out file.
    WriteFile(work + "/run.soak", FormatSoakRun(run));
    WriteFile(work + "/report.txt", result.signature + "\n" + result.report);
    printf("  kept in %s (run.soak, report.txt)\n", work.c_str());
  }
  if (clean && !keep) {
    // What the run made goes; the folder too when it is left empty.
    for (const auto &entry : std::filesystem::directory_iterator(work, ignored)) {
      std::string file = entry.path().filename().string();
      // Matching by name spares other files in a folder given with --work. The prefixes cover
      // numbered or suffixed names, so "boot1" would match on its first four characters.
      bool ours = file == "state" || file.compare(0, 4, "boot") == 0 || file.compare(0, 5, "check") == 0 ||
                  file.compare(0, 10, "forms-dump") == 0;
      if (ours) std::filesystem::remove_all(entry.path(), ignored);
    }
    // Unlike remove_all, remove fails on a folder that still holds something, and that error is
    // dropped.
    std::filesystem::remove(work, ignored);
  }
  // A successful shrink also ends with 1, since the run it started from failed.
  return clean ? 0 : 1;
}
