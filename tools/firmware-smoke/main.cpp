// firmware-smoke [WORKDIR]: runs the host firmware smoke run and prints one
// line per step; exits non-zero when a step fails.
#include <cstdio>
#include <string>

#include "common/host_file.h"
#include "common/tool_main.h"
#include "firmware_smoke.h"

namespace {

// With no options of its own, the tool accepts just the ones ParseArgs handles itself; another
// word with a leading dash is a usage error.
const tool::Spec kTool = {
    "firmware-smoke",
    "usage: firmware-smoke [WORKDIR]\n"
    "\n"
    "Runs a small driver on the host firmware (a protocol, a timer, a variable that\n"
    "survives a restart, a file on a simulated USB stick, the frame buffer) and prints\n"
    "one line per step. Its files (variable store, USB stick folder, screen.png) go to\n"
    "WORKDIR, created when missing (default: firmware-smoke.out).\n"
    "  -h, --help   this text\n"
    "  --version    the project's version\n",
    {},
};

}  // namespace

// Exits with 0 when the steps passed, 1 when a step or creating WORKDIR failed, and 2 for a bad
// command line.
int main(int argc, char **argv) {
  tool::Args args;
  int status;
  if (!tool::ParseArgs(argc, argv, kTool, &args, &status)) return status;
  if (args.positional.size() > 1) return tool::Usage("takes at most one WORKDIR (see firmware-smoke --help)");
  std::string workDir = args.positional.empty() ? "firmware-smoke.out" : args.positional[0];
  std::string error;
  // Creates missing parents too, which RunFirmwareSmoke does not. An empty WORKDIR argument is
  // refused here.
  if (!host_file::MakeFolders(workDir, &error)) return tool::Error(error);
  int failed = 0;
  for (const SmokeStep &step : RunFirmwareSmoke(workDir)) {
    printf("%-16s %s  %s\n", step.name.c_str(), step.passed ? "ok  " : "FAIL", step.detail.c_str());
    // Counts on instead of stopping, so that a failure still leaves the remaining steps printed.
    if (!step.passed) ++failed;
  }
  return failed == 0 ? 0 : 1;
}
