// forms-dump FILE.hpk...: prints the engine's form model of the form sets in
// the package-list files (see README.md for the format).
#include <cstdio>
#include <string>
#include <vector>

#include "common/tool_main.h"
#include "forms_dump.h"

namespace {

// Runs one of two dumps on the package-list files named on the command line: the plain model, or
// the model with condition states when --state names a folder. Either run fills two strings and
// gives an exit status; main prints both strings and returns the status.
const tool::Spec kTool = {
    "forms-dump",
    "usage: forms-dump [--state DIR] FILE.hpk...\n"
    "\n"
    "Adds each package list to the host HII database, builds the setup engine's form model\n"
    "from their form sets and prints it, one line per item, with the en-US text of each\n"
    "title, prompt and help. Damaged lists and form sets are reported on standard error\n"
    "and left out; no forms at all is an error.\n"
    "  --state DIR  end every control line with its condition state under the variables\n"
    "               of that setup-sim state folder\n"
    "  -h, --help   this text\n"
    "  --version    the project's version\n",
    {{"--state", true}},
};

}  // namespace

int main(int argc, char **argv) {
  tool::Args args;
  int status;
  if (!tool::ParseArgs(argc, argv, kTool, &args, &status)) return status;
  if (args.positional.empty()) return tool::Usage("takes one or more FILE.hpk (see forms-dump --help)");
  const std::string *stateDir = args.Value("--state");
  if (stateDir != nullptr && stateDir->empty()) return tool::Usage("--state needs a folder");
  std::string out, err;
  status = stateDir != nullptr ? RunFormsDumpWithState(args.positional, *stateDir, &out, &err)
                               : RunFormsDump(args.positional, &out, &err);
  // Both strings go out whatever the status is, so a failed run still shows its reports.
  fputs(out.c_str(), stdout);
  fputs(err.c_str(), stderr);
  // Standard output may be buffered, so a write error can first show at this flush; it then
  // replaces the run's own status.
  if (fflush(stdout) != 0) return tool::Error("cannot write to standard output");
  return status;
}
