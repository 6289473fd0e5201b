// LZMA encoding in the form LZMA guided sections carry: the 13-byte header
// (properties, dictionary size, the exact uncompressed size) and the
// stream without an end marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fvbuild {

// Encodes size bytes (lc 3, lp 0, pb 2). False with *why when the encoder
// cannot run.
bool EncodeLzma(const uint8_t *data, size_t size, std::vector<uint8_t> *out, std::string *why);

}  // namespace fvbuild
