// fv-extract IMAGE OUTDIR: writes the HII package list of every driver in a
// firmware image to OUTDIR/NAME.hpk.
#include <cstdio>

#include "fv_extract.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: fv-extract IMAGE OUTDIR\n");
    return fv::kExitUsage;
  }
  return fv::ExtractDrivers(argv[1], argv[2], fv::Limits(), stdout, stderr);
}
