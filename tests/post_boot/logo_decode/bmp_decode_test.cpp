// The BMP decoder on files written here at each depth and size: exact
// pixels, row order and padding, the buffer rules, and damaged files.
#include "bmp_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "driver_runtime.h"
#include "host_firmware.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// A BMP file of `bits` per pixel from top-down pixels (indexed depths:
// `indexes` into `palette`), written bottom-up with rows padded to 4 bytes.
std::vector<uint8_t> WriteBmp(int width, int height, int bits, const std::vector<Rgb> &pixels,
                              const std::vector<int> &indexes, const std::vector<Rgb> &palette) {
  const size_t rowBytes = (static_cast<size_t>(width) * bits + 7) / 8;
  const size_t stride = (rowBytes + 3) & ~size_t(3);
  const size_t offset = 54 + palette.size() * 4;
  std::vector<uint8_t> f(offset + stride * height, 0);
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  le32(2, static_cast<uint32_t>(f.size()));
  le32(10, static_cast<uint32_t>(offset));
  le32(14, 40);
  le32(18, width);
  le32(22, height);
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bits);
  le32(34, static_cast<uint32_t>(stride * height));
  le32(46, static_cast<uint32_t>(palette.size()));
  for (size_t i = 0; i < palette.size(); i++) {
    f[54 + i * 4] = palette[i].b;
    f[54 + i * 4 + 1] = palette[i].g;
    f[54 + i * 4 + 2] = palette[i].r;
    f[54 + i * 4 + 3] = 0x77;  // must not show up anywhere
  }
  for (int y = 0; y < height; y++) {
    uint8_t *row = &f[offset + stride * (height - 1 - y)];
    for (int x = 0; x < width; x++) {
      const size_t i = static_cast<size_t>(y) * width + x;
      switch (bits) {
        case 1: row[x / 8] |= static_cast<uint8_t>(indexes[i] << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>(indexes[i] << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<uint8_t>(indexes[i]); break;
        default: {
          uint8_t *p = row + x * (bits / 8);
          p[0] = pixels[i].b;
          p[1] = pixels[i].g;
          p[2] = pixels[i].r;
          if (bits == 32) p[3] = 0xEE;
        }
      }
    }
    // Padding bytes carry junk, which must not be read as pixels.
    for (size_t k = rowBytes; k < stride; k++) row[k] = 0xCC;
  }
  return f;
}

class BmpDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    allocations_ = HostPoolAllocationCount();
  }
  void TearDown() override {
    EXPECT_EQ(HostPoolAllocationCount(), allocations_) << "pool blocks left behind";
    HostFirmwareStop();
  }
  // Decodes an exact-size copy into a pool buffer.
  EFI_STATUS Decode(const std::vector<uint8_t> &file, std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> *out, UINTN *w,
                    UINTN *h) {
    std::vector<uint8_t> exact(file);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *blt = nullptr;
    UINTN size = 0;
    const EFI_STATUS status = ConvertBmpToBlt(exact.data(), exact.size(), &blt, &size, h, w);
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(size, *w * *h * 4);
      if (out != nullptr) out->assign(blt, blt + *w * *h);
      RuntimeFree(blt);
    }
    return status;
  }
  uint64_t allocations_ = 0;
};

struct DepthCase {
  int bits;
  int width, height;
};

class BmpDepth : public BmpDecode, public ::testing::WithParamInterface<DepthCase> {};

// Every depth at widths that end a byte, a nibble or a row's padding
// anywhere: the 1-bit 10-wide case takes pixels 9 and 10 from the second
// byte's top bits; the 24-bit 3-wide rows are 9 bytes and 3 of padding.
TEST_P(BmpDepth, DecodesExactly) {
  const DepthCase &c = GetParam();
  const int colours = c.bits <= 8 ? (1 << c.bits) : 0;
  std::vector<Rgb> palette;
  for (int i = 0; i < colours; i++) {
    palette.push_back({static_cast<uint8_t>(i * 37 + 1), static_cast<uint8_t>(255 - i * 11), static_cast<uint8_t>(i * 3)});
  }
  std::vector<Rgb> pixels;
  std::vector<int> indexes;
  uint32_t seed = 12345u + c.bits * 7 + c.width;
  for (int i = 0; i < c.width * c.height; i++) {
    seed = seed * 1103515245u + 12345u;
    if (colours) {
      indexes.push_back(static_cast<int>((seed >> 16) % colours));
      pixels.push_back(palette[indexes.back()]);
    } else {
      pixels.push_back({static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 8)});
    }
  }
  const std::vector<uint8_t> file = WriteBmp(c.width, c.height, c.bits, pixels, indexes, palette);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> out;
  UINTN w = 0, h = 0;
  ASSERT_EQ(Decode(file, &out, &w, &h), EFI_SUCCESS);
  ASSERT_EQ(w, static_cast<UINTN>(c.width));
  ASSERT_EQ(h, static_cast<UINTN>(c.height));
  for (size_t i = 0; i < pixels.size(); i++) {
    ASSERT_EQ(out[i].Red, pixels[i].r) << "pixel " << i % c.width << "," << i / c.width;
    ASSERT_EQ(out[i].Green, pixels[i].g) << "pixel " << i % c.width << "," << i / c.width;
    ASSERT_EQ(out[i].Blue, pixels[i].b) << "pixel " << i % c.width << "," << i / c.width;
    ASSERT_EQ(out[i].Reserved, 0) << "reserved byte written at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpDepth,
                         ::testing::Values(DepthCase{1, 10, 3}, DepthCase{1, 1, 1}, DepthCase{1, 33, 5},
                                           DepthCase{4, 7, 4}, DepthCase{4, 10, 2}, DepthCase{8, 3, 3},
                                           DepthCase{8, 17, 6}, DepthCase{24, 3, 2}, DepthCase{24, 13, 7},
                                           DepthCase{32, 5, 4}, DepthCase{32, 64, 3}),
                         [](const auto &info) {
                           return std::to_string(info.param.bits) + "bpp_" + std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// A 24-bit 3 x 2 file whose pixel data is as long as the rows need.
std::vector<uint8_t> SmallBmp() {
  std::vector<Rgb> pixels(6, Rgb{10, 20, 30});
  return WriteBmp(3, 2, 24, pixels, {}, {});
}

TEST_F(BmpDecode, CallerBufferRules) {
  const std::vector<uint8_t> file = SmallBmp();
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixels[6 + 2] = {};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *blt = pixels;
  UINTN size = 5 * 4, w = 0, h = 0;
  EXPECT_EQ(ConvertBmpToBlt(file.data(), file.size(), &blt, &size, &h, &w), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 6u * 4);
  EXPECT_EQ(blt, pixels);
  pixels[6].Red = 0x5A;
  ASSERT_EQ(ConvertBmpToBlt(file.data(), file.size(), &blt, &size, &h, &w), EFI_SUCCESS);
  EXPECT_EQ(blt, pixels);
  EXPECT_EQ(pixels[5].Blue, 30);
  EXPECT_EQ(pixels[6].Red, 0x5A) << "written past the image";
}

// Files it cannot decode, or that end before their pixels do, are refused.
TEST_F(BmpDecode, RefusesWhatItCannotDecode) {
  const std::vector<uint8_t> good = SmallBmp();
  UINTN w = 0, h = 0;
  struct Damage {
    const char *what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const Damage damages[] = {
      {"signature", 0, {'B', 'A'}},
      {"compression", 30, {1, 0, 0, 0}},
      {"16 bits a pixel", 28, {16, 0}},
      {"no bits a pixel", 28, {0, 0}},
      {"zero width", 18, {0, 0, 0, 0}},
      {"top-down height", 22, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"2^30 pixels", 18, {0, 0, 0, 0x40, 1, 0, 0, 0}},
      {"width past the data", 18, {40, 0, 0, 0}},
      {"height past the data", 22, {3, 0, 0, 0}},
      {"pixel offset past the file", 10, {0, 1, 0, 0}},
      {"pixel offset inside the header", 10, {20, 0, 0, 0}},
  };
  for (const Damage &d : damages) {
    std::vector<uint8_t> file = good;
    std::copy(d.bytes.begin(), d.bytes.end(), file.begin() + d.at);
    EXPECT_EQ(Decode(file, nullptr, &w, &h), EFI_UNSUPPORTED) << d.what;
  }
  // The last row's padding may be missing; any byte of pixels may not.
  const size_t lastPixel = 54 + 12 + 9;
  for (size_t n = 1; n < lastPixel; n++) {
    EXPECT_EQ(Decode(std::vector<uint8_t>(good.begin(), good.begin() + n), nullptr, &w, &h), EFI_UNSUPPORTED)
        << "prefix " << n;
  }
  EXPECT_EQ(Decode(std::vector<uint8_t>(good.begin(), good.begin() + lastPixel), nullptr, &w, &h), EFI_SUCCESS);
}

// An index past the colour table the file holds is refused, not read
// from the pixel data or beyond.
TEST_F(BmpDecode, ColourIndexPastTheTable) {
  const std::vector<Rgb> palette = {{1, 2, 3}, {4, 5, 6}};
  std::vector<int> indexes = {0, 1, 1, 0};
  std::vector<Rgb> pixels(4);
  UINTN w = 0, h = 0;
  EXPECT_EQ(Decode(WriteBmp(2, 2, 8, pixels, indexes, palette), nullptr, &w, &h), EFI_SUCCESS);
  indexes[3] = 2;
  EXPECT_EQ(Decode(WriteBmp(2, 2, 8, pixels, indexes, palette), nullptr, &w, &h), EFI_UNSUPPORTED);
  indexes[3] = 3;
  EXPECT_EQ(Decode(WriteBmp(2, 2, 4, pixels, indexes, palette), nullptr, &w, &h), EFI_UNSUPPORTED);
  // No table at all: a 1-bit file whose pixel data starts right after the header.
  EXPECT_EQ(Decode(WriteBmp(2, 1, 1, pixels, {0, 0}, {}), nullptr, &w, &h), EFI_UNSUPPORTED);
}

}  // namespace
