// Fuzzes the PNG decoder: any bytes behind the PNG signature (added when
// missing, so libpng always gets to parse) must give a status and never
// overrun or leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitmap.h"
#include "driver_runtime.h"
#include "fuzz_pool.h"
#include "png_decoder.h"
#include "stream.h"

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_pool::Install();
  std::vector<uint8_t> bytes;
  if (size < 8 || memcmp(data, kSignature, 8) != 0) bytes.assign(kSignature, kSignature + 8);
  bytes.insert(bytes.end(), data, data + size);
  gfx::MemoryStream *stream = gfx::MemoryStream::Create(bytes.data(), bytes.size(), gfx::MemoryStream::kBorrow);
  if (stream == nullptr) return 0;
  gfx::PngDecoder decoder;
  gfx::Bitmap bitmap;
  if (!EFI_ERROR(decoder.decode(stream, &bitmap, gfx::ImageDecoder::kDecodePixels)) && !bitmap.drawsNothing()) {
    volatile uint32_t sink = *bitmap.getAddr32(bitmap.width() - 1, bitmap.height() - 1);
    (void)sink;
  }
  stream->unref();
  return 0;
}
