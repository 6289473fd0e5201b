// setup-blob SOURCE OUTDIR FORMS.hpk...: the setup-data blob, the defaults
// images and the first-boot variables of the board (see README.md).
#include <cstdio>
#include <string>
#include <vector>

#include "blob_builder.h"
#include "common/tool_main.h"

namespace {

// Command-line front of the blob builder: it checks the arguments, passes them to RunSetupBlob and
// returns its status.
const tool::Spec kTool = {
    "setup-blob",
    "usage: setup-blob SOURCE OUTDIR FORMS.hpk...\n"
    "\n"
    "Parses the board's form package lists with the setup engine and writes to OUTDIR the\n"
    "setup-data blob (setup_data.bin), the StdDefaults and MfgDefaults NVRAM images\n"
    "(*.nvar) and the variables of a new board (first_boot.vars).\n"
    "  -h, --help   this text\n"
    "  --version    the project's version\n",
    {},
};

}  // namespace

int main(int argc, char **argv) {
  tool::Args args;
  int status;
  // False means the run ends here, with the exit status already in status.
  if (!tool::ParseArgs(argc, argv, kTool, &args, &status)) return status;
  // The check also protects the indexing and the begin() + 2 below, which need the source and the
  // folder to be present.
  if (args.positional.size() < 3)
    return tool::Usage("takes a source, an output folder and at least one form package list (see setup-blob --help)");
  std::string err;
  // The first two arguments are the source and the folder; all the others are form package lists,
  // in the order given.
  status = RunSetupBlob(args.positional[0], args.positional[1],
                        std::vector<std::string>(args.positional.begin() + 2, args.positional.end()), &err);
  fputs(err.c_str(), stderr);
  return status;
}
