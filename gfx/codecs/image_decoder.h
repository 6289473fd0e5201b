// Image decoders and their registry. Factories are registered at start in
// list order; a stream is offered to each in turn (rewound after each) and
// the first decoder returned wins. Decoders write ARGB 8888 premultiplied
// pixels into a gfx::Bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver_runtime.h"
#include "uefi/uefi_base.h"

namespace gfx {

class Bitmap;
class Stream;

class ImageDecoder : public PoolAllocated {
 public:
  enum Format : int32_t {
    kUnknownFormat = 0,
    kBmpFormat = 1,
    kJpegFormat = 4,
    kPngFormat = 5,
  };
  enum Mode : uint8_t {
    kDecodeBounds,  // only the size (bitmap info set, no pixels)
    kDecodePixels,  // size and pixels
  };
  // Largest pixel count a decoder accepts (width x height).
  static constexpr uint64_t kMaxPixels = 8192ull * 4096ull;

  virtual ~ImageDecoder() = default;
  virtual Format GetFormat() const = 0;

  // Decodes stream into bitmap (any pixels it held are dropped first). On
  // failure the bitmap is left empty and the result is an error:
  // EFI_INVALID_PARAMETER for null arguments, EFI_VOLUME_CORRUPTED for
  // damaged data, EFI_UNSUPPORTED for a mode or size beyond the decoder
  // (more than kMaxPixels), EFI_OUT_OF_RESOURCES without memory.
  EFI_STATUS decode(Stream *stream, Bitmap *bitmap, Mode mode);

  int32_t getSampleSize() const { return sampleSize_; }
  bool getDitherImage() const { return dither_; }

 protected:
  // The decoder's work: true on success. Returns false after leaving the
  // reason in failure_ (EFI_VOLUME_CORRUPTED when nothing is said).
  virtual bool OnDecode(Stream *stream, Bitmap *bitmap, Mode mode) = 0;

  EFI_STATUS failure_ = EFI_SUCCESS;

 private:
  int32_t sampleSize_ = 1;
  bool dither_ = true;
};

// A factory looks at the stream's first bytes and returns a new decoder for
// it, or null when the data is not its format.
typedef ImageDecoder *(*ImageDecoderFactory)(Stream *stream);

// Appends a factory to the registry; EFI_INVALID_PARAMETER for null,
// EFI_OUT_OF_RESOURCES when the registry is full. A factory already listed
// is not added twice.
EFI_STATUS RegisterImageDecoderFactory(ImageDecoderFactory factory);
// Registers the PNG factory and then the BMP factory.
EFI_STATUS RegisterDefaultImageDecoders();
// Empties the registry.
void ClearImageDecoderFactories();
// Offers the stream to each registered factory in list order, rewinding it
// after each; the first decoder made wins. Null when none wants it.
ImageDecoder *FactoryCreateImageDecoder(Stream *stream);
// Picks a decoder with FactoryCreateImageDecoder and decodes with it:
// EFI_UNSUPPORTED when no decoder takes the stream, else decode's result.
EFI_STATUS DecodeImageStream(Stream *stream, Bitmap *bitmap, ImageDecoder::Mode mode);

// Reads up to size bytes from the stream's current position (looping over
// short reads); returns the count read.
size_t ReadFully(Stream *stream, void *buffer, size_t size);

}  // namespace gfx
