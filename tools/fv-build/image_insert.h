// Adding firmware files to a firmware image: the files go into the free
// space of the volume that holds the DXE core. When that volume lies in an
// LZMA guided section (as in OVMF, whose DXE volume is compressed into the
// main volume), the section is decoded, the volume changed, the stream
// encoded again, and the section, its file and the outer volume rebuilt
// with their sizes, checksums and alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fvbuild {

struct InsertReport {
  std::string volume;         // the target volume, by name when it has one
  bool compressed = false;    // it lies in an LZMA guided section
  size_t encodedBefore = 0;   // that section's encoded bytes, before and after
  size_t encodedAfter = 0;
  size_t freeBefore = 0;      // erased bytes at the end of the target volume
  size_t freeAfter = 0;
  size_t outerFreeAfter = 0;  // erased bytes left in the volume holding the section
};

// Adds the .ffs files (each checked whole) to a copy of image in *out. The
// result is read back with the image reader, which checks every volume,
// file and section of it. False with *why when the image has no DXE volume,
// a file is already there, a file does not fit, or the result does not read.
bool InsertFiles(const std::vector<uint8_t> &image, const std::vector<std::vector<uint8_t>> &files,
                 std::vector<uint8_t> *out, InsertReport *report, std::string *why);

}  // namespace fvbuild
