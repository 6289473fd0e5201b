// liblzma's raw LZMA1 encoder told the uncompressed size, so that it ends
// the stream without an end marker, as firmware decoders expect.
#include "lzma_encode.h"

#include <lzma.h>

#include <cstdio>

namespace fvbuild {
namespace {

constexpr size_t kHeaderSize = 13;
// Preset 6's dictionary (8 MiB) needs about 100 MiB to encode; a larger
// one saves little on a volume that is mostly erased bytes.
constexpr uint32_t kPreset = 6;

}  // namespace

bool EncodeLzma(const uint8_t *data, size_t size, std::vector<uint8_t> *out, std::string *why) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, kPreset)) {
    *why = "LZMA encoder has no preset 6";
    return false;
  }
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  options.ext_flags = 0;
  options.ext_size_low = static_cast<uint32_t>(size);
  options.ext_size_high = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
    *why = "LZMA encoder could not start";
    return false;
  }

  out->assign(kHeaderSize, 0);
  (*out)[0] = static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
  for (int i = 0; i < 4; ++i) (*out)[1 + i] = static_cast<uint8_t>(options.dict_size >> (8 * i));
  for (int i = 0; i < 8; ++i) (*out)[5 + i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * i));

  stream.next_in = data;
  stream.avail_in = size;
  lzma_ret ret = LZMA_OK;
  uint8_t chunk[1 << 16];
  while (ret == LZMA_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    ret = lzma_code(&stream, LZMA_FINISH);
    out->insert(out->end(), chunk, chunk + (sizeof chunk - stream.avail_out));
  }
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) {
    char text[64];
    snprintf(text, sizeof text, "LZMA encoder failed (%d)", static_cast<int>(ret));
    *why = text;
    out->clear();
    return false;
  }
  return true;
}

}  // namespace fvbuild
