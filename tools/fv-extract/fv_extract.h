// The fv-extract run: reads a firmware image, finds every driver's HII
// packages and writes one package list per driver into a folder.
#pragma once

#include <cstdio>
#include <string>

#include "fv_reader.h"

namespace fv {

constexpr int kExitSuccess = 0;
constexpr int kExitInputError = 1;
constexpr int kExitUsage = 2;

// A file name made from a driver's user-interface name: letters, digits,
// '-', '_' and '.' kept, anything else (path separators included) turned
// into '_', and no leading '.'. "" when nothing usable is left.
std::string SafeFileName(const std::string &name);

// Extracts the drivers' package lists of the image at imagePath into
// outDir/NAME.hpk, printing "NAME: forms F, strings S" per driver on out and
// faults on err.
// Returns kExitSuccess or kExitInputError.
int ExtractDrivers(const std::string &imagePath, const std::string &outDir, const Limits &limits, FILE *out,
                   FILE *err);

}  // namespace fv
