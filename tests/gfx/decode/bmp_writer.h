// Builds BMP files byte by byte for the decoder tests: any header size,
// depth, compression, palette, masks and pixel data, so a test states the
// file it wants and can then damage it.
#pragma once

#include <cstdint>
#include <vector>

namespace gfx_test {

struct BmpFile {
  uint32_t headerSize = 40;  // 12, 40, 52, 56, 108 or 124
  int32_t width = 0;
  int32_t height = 0;  // negative: top-down
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB entries
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  std::vector<uint8_t> pixels;
  int64_t pixelOffset = -1;  // -1: just after the palette

  static void Put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  static void Put32(std::vector<uint8_t> &out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
  }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> info;
    if (headerSize == 12) {
      Put32(info, 12);
      Put16(info, uint32_t(width));
      Put16(info, uint32_t(height));
      Put16(info, planes);
      Put16(info, bitCount);
    } else {
      Put32(info, headerSize);
      Put32(info, uint32_t(width));
      Put32(info, uint32_t(height));
      Put16(info, planes);
      Put16(info, bitCount);
      Put32(info, compression);
      Put32(info, uint32_t(pixels.size()));
      Put32(info, 2835);
      Put32(info, 2835);
      Put32(info, colorsUsed);
      Put32(info, 0);
      // Masks sit inside the larger headers and after the 40-byte one.
      if (headerSize > 40 || compression == 3) {
        Put32(info, masks[0]);
        Put32(info, masks[1]);
        Put32(info, masks[2]);
        if (headerSize >= 56) Put32(info, masks[3]);
      }
      while (info.size() < headerSize) info.push_back(0);
    }
    std::vector<uint8_t> table;
    for (uint32_t c : palette) {
      table.push_back(uint8_t(c));
      table.push_back(uint8_t(c >> 8));
      table.push_back(uint8_t(c >> 16));
      if (headerSize != 12) table.push_back(0);
    }
    uint32_t offset = uint32_t(14 + info.size() + table.size());
    if (pixelOffset >= 0) offset = uint32_t(pixelOffset);
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, uint32_t(14 + info.size() + table.size() + pixels.size()));
    Put32(out, 0);
    Put32(out, offset);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

}  // namespace gfx_test
