// Arbitrary bytes to both JPEG entries: each ends with a status, and
// nothing reads outside the image or writes outside its buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_pool.h"
#include "jpeg_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_pool::Install();
  std::vector<uint8_t> image(data, data + size);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *blt = nullptr;
  UINTN bltSize = 0, width = 0, height = 0;
  UINT32 imageWidth = 0;
  if (ConvertJpegToBlt(image.data(), image.size(), &blt, &bltSize, &height, &imageWidth, &width) == EFI_SUCCESS) {
    // Touch the whole result so a short buffer shows.
    volatile uint8_t sum = 0;
    for (UINTN i = 0; i < width * height; i++) sum = static_cast<uint8_t>(sum + blt[i].Red);
    RuntimeFree(blt);
  }
  UINT32 w = 0, h = 0;
  if (ParseJfifHeaders(image.data(), image.size(), &w, &h) && static_cast<uint64_t>(w) * h <= (1u << 22)) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    DecodeJpegToBitmap(image.data(), image.size(), rgb.data(), w, h);
  }
  return 0;
}
