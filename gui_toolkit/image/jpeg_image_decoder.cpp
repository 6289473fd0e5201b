// CJpegImageDecoder: the stream read whole, the frame decoded into a packed
// RGB buffer padded to whole 16 x 16 blocks, then sampled into the bitmap.
#include "jpeg_image_decoder.h"

#include "bitmap.h"
#include "driver_runtime.h"
#include "jpeg_decode.h"
#include "stream.h"

namespace {

// The kit's sampling for a sample size: the output size, the first source
// row or column and the step between them.
struct Sampling {
  UINT32 outWidth, outHeight, first, step;
};

Sampling SampleFor(UINT32 width, UINT32 height, int32_t sampleSize) {
  const UINT32 step = sampleSize > 1 ? static_cast<UINT32>(sampleSize) : 1;
  Sampling s = {width / step, height / step, step / 2, step};
  if (s.outWidth == 0) s.outWidth = 1;
  if (s.outHeight == 0) s.outHeight = 1;
  return s;
}

}  // namespace

bool CJpegImageDecoder::OnDecode(gfx::Stream *stream, gfx::Bitmap *bitmap, Mode) {
  const size_t length = stream->getLength();
  if (length == 0) return false;
  auto *data = static_cast<UINT8 *>(RuntimeAllocZeroed(length));
  if (data == nullptr) {
    failure_ = EFI_OUT_OF_RESOURCES;
    return false;
  }
  UINT32 width = 0, height = 0;
  if (gfx::ReadFully(stream, data, length) != length || !ParseJfifHeaders(data, length, &width, &height)) {
    RuntimeFree(data);
    return false;
  }
  // The frame's size is the file's word: bound it before any buffer is sized by it.
  if (width == 0 || height == 0 || width > uint32_t(gfx::Bitmap::kMaxDimension) ||
      height > uint32_t(gfx::Bitmap::kMaxDimension) || uint64_t(width) * height > kMaxPixels) {
    RuntimeFree(data);
    failure_ = EFI_UNSUPPORTED;
    return false;
  }
  const UINT32 paddedWidth = (width + 15) & ~15u, paddedHeight = (height + 15) & ~15u;
  const uint64_t rgbBytes = uint64_t(paddedWidth) * paddedHeight * 3;
  auto *rgb = static_cast<UINT8 *>(RuntimeAllocZeroed(static_cast<size_t>(rgbBytes)));
  if (rgb == nullptr) {
    RuntimeFree(data);
    failure_ = EFI_OUT_OF_RESOURCES;
    return false;
  }
  const bool decoded = DecodeJpegToBitmap(data, length, rgb, paddedWidth, paddedHeight) != FALSE;
  const Sampling s = SampleFor(width, height, getSampleSize());
  bool ok = decoded && !EFI_ERROR(bitmap->allocPixels(int32_t(s.outWidth), int32_t(s.outHeight)));
  if (ok) {
    bitmap->setOpaque(true);
    for (UINT32 y = 0; y < s.outHeight; ++y) {
      const UINT8 *row = rgb + (size_t(s.first) + size_t(y) * s.step) * paddedWidth * 3;
      uint32_t *out = bitmap->row(int32_t(y));
      for (UINT32 x = 0; x < s.outWidth; ++x) {
        const UINT8 *p = row + (size_t(s.first) + size_t(x) * s.step) * 3;
        out[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    }
  } else if (decoded) {
    failure_ = EFI_OUT_OF_RESOURCES;
  }
  RuntimeFree(rgb);
  RuntimeFree(data);
  return ok;
}
