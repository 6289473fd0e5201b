// libFuzzer target over the firmware-image reader and the HII finder, with
// small limits so that each input stays cheap.
#include <cstddef>
#include <cstdint>

#include "fv_reader.h"
#include "hii_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fv::Limits limits;
  limits.maxSectionOutput = 1u << 20;
  limits.maxTotalOutput = 4u << 20;
  fv::Image image;
  fv::FvError error;
  if (!fv::ReadFlashImage(data, size, limits, &image, &error)) return 0;
  fv::ForEachFile(image.volumes, [](const fv::File &file) {
    fv::DriverHii hii;
    fv::FindFileHii(file, &hii);
  });
  return 0;
}
