// setup-blob SOURCE OUTDIR FORMS.hpk...: the setup-data blob, the defaults
// images and the first-boot variables of the board (see README.md).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blob_builder.h"

namespace {

const char kUsage[] =
    "usage: setup-blob SOURCE OUTDIR FORMS.hpk...\n"
    "Parses the board's form package lists with the setup engine and writes to OUTDIR the\n"
    "setup-data blob (setup_data.bin), the StdDefaults and MfgDefaults NVRAM images\n"
    "(*.nvar) and the variables of a new board (first_boot.vars).\n";

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (argv[i][0] == '-' && argv[i][1] != 0) {
      fprintf(stderr, "setup-blob: unknown option %s\n%s", argv[i], kUsage);
      return 1;
    }
    args.push_back(argv[i]);
  }
  if (args.size() < 3) {
    fprintf(stderr, "setup-blob: a source, an output folder and at least one form package list are needed\n%s",
            kUsage);
    return 1;
  }
  std::string err;
  int status = RunSetupBlob(args[0], args[1], std::vector<std::string>(args.begin() + 2, args.end()), &err);
  fputs(err.c_str(), stderr);
  return status;
}
