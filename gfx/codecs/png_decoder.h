// PNG through libpng with pool memory: 16-bit channels stripped to 8,
// palettes, grey and tRNS expanded, interlaced images read in passes.
#pragma once

#include "image_decoder.h"

namespace gfx {

class PngDecoder : public ImageDecoder {
 public:
  Format GetFormat() const override { return kPngFormat; }

 protected:
  bool OnDecode(Stream *stream, Bitmap *bitmap, Mode mode) override;
};

// A PngDecoder for a stream that starts with the PNG signature.
ImageDecoder *PngDecoderFactory(Stream *stream);

}  // namespace gfx
