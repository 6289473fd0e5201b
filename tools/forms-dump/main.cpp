// forms-dump FILE.hpk...: prints the engine's form model of the form sets in
// the package-list files (see README.md for the format).
#include <cstdio>
#include <string>
#include <vector>

#include "forms_dump.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr,
            "usage: forms-dump FILE.hpk...\n"
            "Adds each package list to the host HII database, builds the setup engine's form model\n"
            "from their form sets and prints it, one line per item. Damaged lists and form sets\n"
            "are reported on standard error and left out.\n");
    return 2;
  }
  std::vector<std::string> files(argv + 1, argv + argc);
  std::string out, err;
  int status = RunFormsDump(files, &out, &err);
  fputs(out.c_str(), stdout);
  fputs(err.c_str(), stderr);
  return status;
}
