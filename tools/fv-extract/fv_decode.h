// Decoders of guided-section data: LZMA with the 13-byte header, and the
// CRC32 check of CRC32 guided sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fv {

constexpr size_t kLzmaHeaderSize = 13;

// Decodes LZMA data that starts with the 13-byte header (properties byte,
// UINT32 dictionary size, UINT64 uncompressed size). src/size: the encoded
// data; maxOutput: the most bytes the header may claim. Returns true with
// *out holding exactly the claimed size, or false with *why set.
bool DecodeLzma(const uint8_t *src, size_t size, size_t maxOutput, std::vector<uint8_t> *out, std::string *why);

// The CRC32 that guided sections store (the IEEE 802.3 polynomial, as the
// boot services' CalculateCrc32 gives it).
uint32_t Crc32(const uint8_t *data, size_t size);

}  // namespace fv
