// Our own BMP reader: 1, 4, 8, 16, 24 and 32 bits per pixel, RLE4 and RLE8,
// bottom-up and top-down rows, the core, info and V4/V5 headers, and
// bit-field masks for 16 and 32 bits. Every size, offset, palette index and
// run is checked against the data.
#pragma once

#include "image_decoder.h"

namespace gfx {

class BmpDecoder : public ImageDecoder {
 public:
  Format GetFormat() const override { return kBmpFormat; }

 protected:
  bool OnDecode(Stream *stream, Bitmap *bitmap, Mode mode) override;
};

// A BmpDecoder for a stream longer than 2 bytes that starts with "BM".
ImageDecoder *BmpDecoderFactory(Stream *stream);

// Decodes size bytes of BMP file at data into bitmap (the work of
// BmpDecoder, for callers and fuzzers that hold the bytes).
EFI_STATUS DecodeBmpMemory(const uint8_t *data, size_t size, Bitmap *bitmap, ImageDecoder::Mode mode);

}  // namespace gfx
