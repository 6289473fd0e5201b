// Fuzzes the BMP reader: any bytes, decoded in place and through a stream
// with the registry's sniffing, must give a status and never overrun.
#include <cstdint>
#include <cstdlib>

#include "bitmap.h"
#include "bmp_decoder.h"
#include "driver_runtime.h"
#include "fuzz_pool.h"
#include "stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_pool::Install();
  gfx::Bitmap bitmap;
  EFI_STATUS status = gfx::DecodeBmpMemory(data, size, &bitmap, gfx::ImageDecoder::kDecodePixels);
  if (!EFI_ERROR(status) && !bitmap.drawsNothing()) {
    // Touch the corners: the bitmap must really be that large.
    volatile uint32_t sink = *bitmap.getAddr32(0, 0) ^ *bitmap.getAddr32(bitmap.width() - 1, bitmap.height() - 1);
    (void)sink;
  }
  gfx::MemoryStream *stream = gfx::MemoryStream::Create(data, size, gfx::MemoryStream::kBorrow);
  if (stream != nullptr) {
    gfx::ImageDecoder *decoder = gfx::BmpDecoderFactory(stream);
    if (decoder != nullptr && stream->rewind()) {
      gfx::Bitmap bounds;
      decoder->decode(stream, &bounds, gfx::ImageDecoder::kDecodeBounds);
    }
    delete decoder;
    stream->unref();
  }
  return 0;
}
