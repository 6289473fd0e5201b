// LZMA decoding through liblzma's decoder of the 13-byte-header format, and
// the CRC32 of guided sections through zlib.
#include "fv_decode.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fv {
namespace {

// The decoder never needs a dictionary larger than the output, so the one the
// header asks for is trimmed to that; 4 KiB is liblzma's own floor.
constexpr uint32_t kMinDictionary = 4096;
constexpr uint64_t kDecoderMemoryLimit = 1ull << 30;

uint32_t ReadLe32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint64_t ReadLe64(const uint8_t *p) { return ReadLe32(p) | static_cast<uint64_t>(ReadLe32(p + 4)) << 32; }

}  // namespace

// Decodes the header's size claim first so that nothing is allocated for a
// claim above maxOutput; then runs the decoder over a copy of the header with
// the dictionary trimmed, followed by the payload.
bool DecodeLzma(const uint8_t *src, size_t size, size_t maxOutput, std::vector<uint8_t> *out, std::string *why) {
  char text[160];
  if (size < kLzmaHeaderSize) {
    snprintf(text, sizeof text, "LZMA data of %zu bytes is shorter than its 13-byte header", size);
    *why = text;
    return false;
  }
  uint64_t claimed = ReadLe64(src + 5);
  if (claimed == UINT64_MAX) {
    *why = "LZMA header gives no uncompressed size";
    return false;
  }
  if (claimed > maxOutput) {
    snprintf(text, sizeof text, "LZMA header claims %llu bytes, more than the limit of %zu",
             static_cast<unsigned long long>(claimed), maxOutput);
    *why = text;
    return false;
  }

  uint8_t header[kLzmaHeaderSize];
  memcpy(header, src, kLzmaHeaderSize);
  uint32_t dictionary = ReadLe32(header + 1);
  uint64_t needed = std::max<uint64_t>(claimed, kMinDictionary);
  if (dictionary > needed) {
    dictionary = static_cast<uint32_t>(needed);
    for (int i = 0; i < 4; ++i) header[1 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
  }

  out->assign(claimed, 0);
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_alone_decoder(&stream, kDecoderMemoryLimit);
  if (ret != LZMA_OK) {
    *why = "LZMA decoder could not start";
    return false;
  }
  stream.next_out = out->data();
  stream.avail_out = out->size();
  stream.next_in = header;
  stream.avail_in = sizeof header;
  ret = lzma_code(&stream, LZMA_RUN);
  if (ret == LZMA_OK) {
    stream.next_in = src + kLzmaHeaderSize;
    stream.avail_in = size - kLzmaHeaderSize;
    ret = lzma_code(&stream, LZMA_FINISH);
  }
  uint64_t produced = stream.total_out;
  lzma_end(&stream);

  if (ret == LZMA_STREAM_END && produced == claimed) return true;
  switch (ret) {
    case LZMA_OPTIONS_ERROR:
    case LZMA_FORMAT_ERROR:
      *why = "LZMA header has invalid properties";
      break;
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
      *why = "LZMA decoder ran out of memory";
      break;
    case LZMA_DATA_ERROR:
      snprintf(text, sizeof text, "LZMA data is corrupt after %llu of %llu bytes",
               static_cast<unsigned long long>(produced), static_cast<unsigned long long>(claimed));
      *why = text;
      break;
    default:
      snprintf(text, sizeof text, "LZMA data ends after %llu of the %llu bytes its header claims",
               static_cast<unsigned long long>(produced), static_cast<unsigned long long>(claimed));
      *why = text;
      break;
  }
  out->clear();
  return false;
}

// zlib's CRC32 is the same checksum; it is fed in pieces zlib's length type holds.
uint32_t Crc32(const uint8_t *data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    uInt piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace fv
