#include "image_decoder.h"

#include "bitmap.h"
#include "bmp_decoder.h"
#include "png_decoder.h"
#include "stream.h"

namespace gfx {
namespace {

constexpr size_t kMaxFactories = 8;
ImageDecoderFactory gFactories[kMaxFactories];
size_t gFactoryCount = 0;

}  // namespace

// Runs the decoder's OnDecode and turns its verdict into a status; a failed
// decode never leaves half-written pixels behind.
EFI_STATUS ImageDecoder::decode(Stream *stream, Bitmap *bitmap, Mode mode) {
  if (stream == nullptr || bitmap == nullptr) return EFI_INVALID_PARAMETER;
  bitmap->reset();
  failure_ = EFI_SUCCESS;
  if (OnDecode(stream, bitmap, mode)) return EFI_SUCCESS;
  bitmap->reset();
  return EFI_ERROR(failure_) ? failure_ : EFI_VOLUME_CORRUPTED;
}

EFI_STATUS RegisterImageDecoderFactory(ImageDecoderFactory factory) {
  if (factory == nullptr) return EFI_INVALID_PARAMETER;
  for (size_t i = 0; i < gFactoryCount; ++i) {
    if (gFactories[i] == factory) return EFI_SUCCESS;
  }
  if (gFactoryCount == kMaxFactories) return EFI_OUT_OF_RESOURCES;
  gFactories[gFactoryCount++] = factory;
  return EFI_SUCCESS;
}

// PNG first: it wants its signature, BMP only "BM".
EFI_STATUS RegisterDefaultImageDecoders() {
  EFI_STATUS status = RegisterImageDecoderFactory(PngDecoderFactory);
  if (EFI_ERROR(status)) return status;
  return RegisterImageDecoderFactory(BmpDecoderFactory);
}

void ClearImageDecoderFactories() { gFactoryCount = 0; }

// Each factory reads what it needs from the start; the rewind after each
// gives the next one (and the chosen decoder) the stream from byte 0. A
// stream that cannot rewind ends the search.
ImageDecoder *FactoryCreateImageDecoder(Stream *stream) {
  if (stream == nullptr) return nullptr;
  for (size_t i = 0; i < gFactoryCount; ++i) {
    ImageDecoder *decoder = gFactories[i](stream);
    bool rewound = stream->rewind();
    if (decoder != nullptr) {
      if (rewound) return decoder;
      delete decoder;
      return nullptr;
    }
    if (!rewound) return nullptr;
  }
  return nullptr;
}

EFI_STATUS DecodeImageStream(Stream *stream, Bitmap *bitmap, ImageDecoder::Mode mode) {
  if (stream == nullptr || bitmap == nullptr) return EFI_INVALID_PARAMETER;
  ImageDecoder *decoder = FactoryCreateImageDecoder(stream);
  if (decoder == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = decoder->decode(stream, bitmap, mode);
  delete decoder;
  return status;
}

size_t ReadFully(Stream *stream, void *buffer, size_t size) {
  uint8_t *out = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  while (done < size) {
    size_t got = stream->read(out != nullptr ? out + done : nullptr, size - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace gfx
