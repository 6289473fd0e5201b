// The graphics kit's decoder for baseline JFIF images, over the logo
// code's JPEG decoder.
#pragma once

#include "image_decoder.h"

class CJpegImageDecoder : public gfx::ImageDecoder {
 public:
  Format GetFormat() const override { return kJpegFormat; }

 protected:
  // Decodes the whole stream into an opaque ARGB bitmap of the frame's size
  // (the mode is not consulted: pixels are always decoded).
  bool OnDecode(gfx::Stream *stream, gfx::Bitmap *bitmap, Mode mode) override;
};
