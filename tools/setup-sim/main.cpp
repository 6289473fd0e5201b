// setup-sim: boots the simulated board with the setup driver (see README.md).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../common/tool_main.h"
#include "sim_session.h"
#include "window_screen.h"

namespace {

// Command-line front of the simulator: it turns the arguments into one SimOptions, runs
// RunSimulator with it and prints the text that comes back. Options are only recorded while the
// arguments are read; the form folder, the script and the choice of screen are settled afterwards,
// so those options may come in any order. Errors in the arguments end the run with the usage
// status, and a folder or file that cannot be read ends it with 1. This text stops inside an open
// bracket, which PrintUsage closes after adding the default state folder.
const char kUsage[] =
    "usage: setup-sim [--state DIR] [--once | --boots N] [--forms DIR | --no-forms] [--script FILE]\n"
    "                 [--out DIR] [--window | --terminal | --headless] [--power-cut N] [--board-data DIR]\n"
    "                 [--setup] [--monitor NAME]\n"
    "Boots the host firmware and the simulated board, adds the other drivers' form package\n"
    "lists, loads and starts the setup driver and runs until it resets the machine (then boots\n"
    "again with the same state) or the script ends.\n"
    "  --state DIR       the board's non-volatile state (default: " ;

// Sorted .hpk files of a folder; false when the folder cannot be read.
bool HpkFiles(const std::string &dir, std::vector<std::string> *files) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // The length test skips a file called just ".hpk". The comparison is case-sensitive, so
    // "A.HPK" is not taken.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hpk") == 0) files->push_back(dir + "/" + name);
  }
  closedir(d);
  // readdir promises no order, so sorting gives the same list of packages on each run over the
  // same files.
  std::sort(files->begin(), files->end());
  return true;
}

// Prints the fixed start, the state folder found at run time and the remaining options. Help goes
// to stdout, while an unknown option sends it to stderr.
void PrintUsage(FILE *to) {
  fprintf(to, "%s%s)\n", kUsage, DefaultStateDir().c_str());
  fputs("  --once            stop at a reset instead of booting again\n"
        "  --boots N         stop at the reset that ends the N-th boot\n"
        "  --forms DIR       the other drivers' package lists (*.hpk; default: OVMF's, extracted at build)\n"
        "  --no-forms        no other drivers' forms\n"
        "  --script FILE     commands to run once the driver has started (see README.md)\n"
        "  --window          show the frame buffer in a window (the default without a script\n"
        "                    at a terminal when a display is set)\n"
        "  --terminal        show the console in this terminal and type on it (the default\n"
        "                    without a script at a terminal without a display)\n"
        "  --headless        no screen: only the script's output and shots\n"
        "  --out DIR         where the script's shots go (default: the current folder)\n"
        "  --power-cut N     the machine loses power right after the N-th write of the variable store\n"
        "  --board-data DIR  the board's built forms, blob and images\n"
        "  --setup           open the text setup first (the script's lines then answer it)\n"
        "  --monitor NAME    the board's monitor on the display (its modes and EDID): xga-17, fhd-24,\n"
        "                    qhd-27, uhd-32, fhd-24-no-preferred, fhd-tv (default: the host's own display)\n"
        "  -h, --help        this text\n"
        "  --version         the project's version\n",
        to);
}

}  // namespace

int main(int argc, char **argv) {
  SimOptions options;
  // The defaults are set before the loop, so an option simply overwrites them and the last one
  // given wins.
  options.stateDir = DefaultStateDir();
  std::string formsDir = SETUP_SIM_DEFAULT_FORMS;
  std::string scriptPath;
  bool enterSetup = false;
  bool noForms = false;
  int display = -1;  // -1: chosen by the run
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and moves the loop's own index past it. With
    // "--state dir", i ends on "dir" and the loop goes on with the argument after it. The value is
    // taken as it is, even when it starts with dashes.
    auto value = [&](std::string *into) {
      if (i + 1 >= argc) {
        fprintf(stderr, "setup-sim: %s needs a value\n", arg.c_str());
        return false;
      }
      *into = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      // Help and version end the run at once, so later arguments are not checked.
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--version") {
      printf("setup-sim %s\n", tool::Version());
      return 0;
    } else if (arg == "--once") {
      options.once = true;
    } else if (arg == "--setup") {
      enterSetup = true;
    } else if (arg == "--window") {
      display = static_cast<int>(SimDisplay::kWindow);
    } else if (arg == "--terminal") {
      display = static_cast<int>(SimDisplay::kTerminal);
    } else if (arg == "--headless") {
      display = static_cast<int>(SimDisplay::kHeadless);
    } else if (arg == "--no-forms") {
      noForms = true;
    } else if (arg == "--state" || arg == "--forms" || arg == "--script" || arg == "--board-data" ||
               arg == "--monitor" || arg == "--power-cut" || arg == "--boots" || arg == "--out") {
      // The options in this group share one step for fetching the value; the tests below then
      // store it where it belongs.
      if (!value(&text)) return tool::kExitUsage;
      if (arg == "--state") options.stateDir = text;
      if (arg == "--forms") formsDir = text;
      if (arg == "--script") scriptPath = text;
      if (arg == "--board-data") options.boardDataDir = text;
      if (arg == "--monitor") options.monitor = text;
      if (arg == "--out") options.outDir = text;
      if (arg == "--boots") {
        char *end = nullptr;
        unsigned long boots = strtoul(text.c_str(), &end, 10);
        // The whole text must be a decimal number. A text without digits converts to 0 and is
        // refused by the same test as a real 0. The upper bound also keeps the value within the 32
        // bits of the cast below.
        if (end == nullptr || *end != 0 || boots == 0 || boots > 1000000) {
          fprintf(stderr, "setup-sim: --boots needs a number of boots from 1\n");
          return tool::kExitUsage;
        }
        options.maxBoots = static_cast<uint32_t>(boots);
      }
      if (arg == "--power-cut") {
        char *end = nullptr;
        options.powerCutAfterWrite = strtoull(text.c_str(), &end, 10);
        // Write numbers start at 1, so 0 is refused, and with it a text that has no digits.
        if (end == nullptr || *end != 0 || options.powerCutAfterWrite == 0) {
          fprintf(stderr, "setup-sim: --power-cut needs a write number from 1\n");
          return tool::kExitUsage;
        }
      }
    } else {
      fprintf(stderr, "setup-sim: unknown option %s\n", arg.c_str());
      PrintUsage(stderr);
      return tool::kExitUsage;
    }
  }
  // With --no-forms the folder is not even opened, so it need not exist. A readable folder without
  // .hpk files is accepted and gives an empty list.
  if (!noForms && !HpkFiles(formsDir, &options.formFiles)) {
    fprintf(stderr, "setup-sim: %s: cannot read the folder of form package lists\n", formsDir.c_str());
    return 1;
  }
  if (!scriptPath.empty()) {
    std::ifstream in(scriptPath);
    if (!in) {
      fprintf(stderr, "setup-sim: %s: cannot read the file\n", scriptPath.c_str());
      return 1;
    }
    // Lines are kept as they stand, blank ones included.
    for (std::string line; std::getline(in, line);) options.script.push_back(line);
  }
  // Has to come after the script is loaded to end up as its first line. Without a script it
  // becomes the only line.
  if (enterSetup) options.script.insert(options.script.begin(), "setup-ui");
  // A person at a terminal without a script watches the console there;
  // scripts and pipes stay headless.
  if (display < 0) {
    // Looks at the script option and not at the list of lines, so --setup alone still counts as a
    // person and gets a screen. Redirecting either input or output is enough to make the run
    // headless.
    bool person = scriptPath.empty() && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    // The window is asked about only when a person is there; without a usable display the choice
    // falls to the terminal.
    display = static_cast<int>(!person                  ? SimDisplay::kHeadless
                               : WindowDisplayAvailable() ? SimDisplay::kWindow
                                                          : SimDisplay::kTerminal);
  }
  options.display = static_cast<SimDisplay>(display);
  printf("setup-sim: state in %s\n", options.stateDir.c_str());
  // Without the flush the line could stay in the buffer until the end of the run when stdout is a
  // pipe or a file.
  fflush(stdout);
  std::string out, err;
  int status = RunSimulator(options, &out, &err);
  // The text collected in out and err is printed only after RunSimulator has returned.
  fputs(out.c_str(), stdout);
  fputs(err.c_str(), stderr);
  return status;
}
