// Screen dumps: QEMU's PPM files read into RGB pixels, and PNG files of
// them kept as a test's output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qemu_test {

struct ScreenImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top-down
  uint32_t Pixel(uint32_t x, uint32_t y) const {
    const uint8_t *p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
};

// A binary PPM (P6, 8 bits a channel); false with *why otherwise.
bool ReadPpm(const std::filesystem::path &path, ScreenImage *image, std::string *why);
// The image as an 8-bit RGB PNG.
bool WritePng(const std::filesystem::path &path, const ScreenImage &image, std::string *why);

}  // namespace qemu_test
