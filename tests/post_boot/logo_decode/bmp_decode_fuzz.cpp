// Arbitrary bytes to the BMP decoder: a status, never a read outside the
// image or a write outside the result.
#include <cstdint>
#include <vector>

#include "bmp_decode.h"
#include "fuzz_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_pool::Install();
  std::vector<uint8_t> image(data, data + size);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *blt = nullptr;
  UINTN bltSize = 0, width = 0, height = 0;
  if (ConvertBmpToBlt(image.data(), image.size(), &blt, &bltSize, &height, &width) == EFI_SUCCESS) {
    volatile uint8_t sum = 0;
    for (UINTN i = 0; i < width * height; i++) sum = static_cast<uint8_t>(sum + blt[i].Green);
    RuntimeFree(blt);
  }
  return 0;
}
