// forms-dump FILE.hpk...: prints the engine's form model of the form sets in
// the package-list files (see README.md for the format).
#include <cstdio>
#include <string>
#include <vector>

#include "forms_dump.h"

namespace {

// Takes `--state DIR` out of the arguments; false when DIR is missing.
bool TakeStateOption(std::vector<std::string> *args, std::string *stateDir) {
  for (size_t i = 0; i < args->size(); i++) {
    if ((*args)[i] != "--state") continue;
    if (i + 1 >= args->size()) return false;
    *stateDir = (*args)[i + 1];
    args->erase(args->begin() + i, args->begin() + i + 2);
    return true;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string stateDir;
  if (!TakeStateOption(&args, &stateDir)) {
    fprintf(stderr, "forms-dump: --state needs a folder\n");
    return 1;
  }
  if (!stateDir.empty()) {
    std::string out, err;
    int status = args.empty() ? 1 : RunFormsDumpWithState(args, stateDir, &out, &err);
    if (args.empty()) err = "forms-dump: --state needs package-list files to show\n";
    fputs(out.c_str(), stdout);
    fputs(err.c_str(), stderr);
    return status;
  }
  if (argc < 2) {
    fprintf(stderr,
            "usage: forms-dump [--state DIR] FILE.hpk...\n"
            "Adds each package list to the host HII database, builds the setup engine's form model\n"
            "from their form sets and prints it, one line per item. Damaged lists and form sets\n"
            "are reported on standard error and left out. With --state DIR every control line ends\n"
            "with its condition state under the variables of that setup-sim state folder.\n");
    return 2;
  }
  std::vector<std::string> files(argv + 1, argv + argc);
  std::string out, err;
  int status = RunFormsDump(files, &out, &err);
  fputs(out.c_str(), stdout);
  fputs(err.c_str(), stderr);
  return status;
}
