// fv-extract IMAGE OUTDIR: writes the HII package list of every driver in a
// firmware image to OUTDIR/NAME.hpk.
#include <cstdio>

#include "common/tool_main.h"
#include "fv_extract.h"

namespace {

// An unreadable image leaves OUTDIR uncreated, because fv::ExtractDrivers makes the folder only
// once it has package lists to write.
const tool::Spec kTool = {
    "fv-extract",
    "usage: fv-extract IMAGE OUTDIR\n"
    "\n"
    "Reads a firmware image (firmware volumes, possibly inside a flash layout) and writes\n"
    "the HII package list of every driver that has one to OUTDIR/NAME.hpk, NAME being the\n"
    "driver's user-interface name (else its file GUID). OUTDIR is created when missing;\n"
    "the lists are written all or none. Prints one line per list written.\n"
    "  -h, --help   this text\n"
    "  --version    the project's version\n",
    {},
};

}  // namespace

int main(int argc, char **argv) {
  tool::Args args;
  int status;
  // A false return means the run ends here, with the exit status taken from status.
  if (!tool::ParseArgs(argc, argv, kTool, &args, &status)) return status;
  // Exactly two positional arguments are accepted, so both indexes below exist.
  if (args.positional.size() != 2) return tool::Usage("takes IMAGE and OUTDIR (see fv-extract --help)");
  // The default Limits apply, and the result, 0 or 1, becomes the exit status.
  return fv::ExtractDrivers(args.positional[0], args.positional[1], fv::Limits(), stdout, stderr);
}
