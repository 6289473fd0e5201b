// The BMP reader against files built in the test: every depth, compression,
// orientation and header kind decodes to exactly the expected pixels, and
// damaged files fail with an error (ASan watches for overruns).
#include "bmp_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "bitmap.h"
#include "stream.h"
#include "gfx/gfx_test_pool.h"

namespace {

using gfx::Bitmap;
using gfx::ImageDecoder;
using gfx_test::BmpFile;

constexpr int32_t kWidth = 13;  // odd: partial bytes and row padding at every depth
constexpr int32_t kHeight = 5;

// The three multipliers are odd, so for i below 256 no two entries share a red, a green or a blue
// value. A wrong index therefore changes all three channels and cannot match by chance. Entry 1,
// for example, is 0x3B6898.
uint32_t PaletteColor(uint32_t i) { return ((i * 0x3B) & 0xFF) << 16 | ((i * 0x61 + 7) & 0xFF) << 8 | ((i * 0x95 + 3) & 0xFF); }

// Index of image pixel (x, y), y counted from the top; runs of equal values
// on some rows so that RLE uses both encoded and absolute modes.
uint32_t IndexAt(int32_t x, int32_t y, uint32_t colors) {
  // Six equal indices at the left of an even row make one encoded run. The modulo here and below
  // keeps each index inside the palette, even with only two colours.
  if (y % 2 == 0 && x < 6) return uint32_t(y) % colors;
  // In row 1 with 16 colours, x = 7 to 12 gives 2, 1, 2, 1, 2, 1. RLE4 can store that as one run
  // of a nibble pair, while RLE8 has no such form and needs an absolute run.
  if (y % 2 == 1 && x >= 7) return uint32_t(y + x % 2) % colors;  // two alternating indices
  // Neighbours here differ by 3 modulo the palette size, so with the sizes used below they are
  // never equal and this stretch breaks up the runs.
  return uint32_t(x * 3 + y * 5) % colors;
}

std::vector<uint32_t> MakePalette(uint32_t count) {
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < count; ++i) palette.push_back(PaletteColor(i));
  return palette;
}

// Uncompressed indexed rows, most significant bits first, padded to 4 bytes.
std::vector<uint8_t> PackIndexed(uint32_t bpp, uint32_t colors, bool topDown) {
  // Rounds the row up to whole 32-bit words. At 4 bits, 13 pixels are 52 bits, (52 + 31) / 32 is 2
  // words, so the stride is 8 bytes.
  size_t stride = ((kWidth * bpp + 31) / 32) * 4;
  std::vector<uint8_t> out(stride * kHeight, 0);
  for (int32_t r = 0; r < kHeight; ++r) {
    // The file row is r and the image row is y. Bottom-up files store the last image row first, so
    // r = 0 holds y = 4.
    int32_t y = topDown ? r : kHeight - 1 - r;
    for (int32_t x = 0; x < kWidth; ++x) {
      uint32_t bit = uint32_t(x) * bpp;
      // Pixels are ORed into shared bytes, which is why out starts zeroed. At 4 bits, x = 0 is
      // shifted by 8 - 4 - 0 = 4 into the high nibble and x = 1 by 8 - 4 - 4 = 0 into the low one.
      out[r * stride + bit / 8] |= uint8_t(IndexAt(x, y, colors) << (8 - bpp - bit % 8));
    }
  }
  return out;
}

// RLE8 or RLE4 rows, bottom-up: runs of equal indices encoded, other
// stretches of three or more as absolute runs, each row ended by EOL and
// the image by EOF.
std::vector<uint8_t> EncodeRle(bool four, uint32_t colors) {
  std::vector<uint8_t> out;
  for (int32_t r = 0; r < kHeight; ++r) {
    int32_t y = kHeight - 1 - r;
    int32_t x = 0;
    // Length of the encoded run that can start at position p: equal
    // indices, or for RLE4 a repeated pair of differing nibbles (a b a b).
    auto equalRun = [&](int32_t p) {
      // The pixel at p counts as a run of one, so the result is never 0. The limit of 255 is what
      // the one-byte count can hold.
      int32_t n = 1;
      while (p + n < kWidth && n < 255 && IndexAt(p + n, y, colors) == IndexAt(p, y, colors)) ++n;
      return n;
    };
    // Gives 0 for RLE8, for the last pixel of a row and where the first two indices are equal.
    // Equal neighbours are thus left to equalRun, and the two kinds of run never compete for the
    // same start.
    auto pairRun = [&](int32_t p) {
      if (!four || p + 1 >= kWidth || IndexAt(p, y, colors) == IndexAt(p + 1, y, colors)) return 0;
      int32_t n = 2;
      while (p + n < kWidth && n < 255 && IndexAt(p + n, y, colors) == IndexAt(p + n % 2, y, colors)) ++n;
      return n;
    };
    while (x < kWidth) {
      // Pairs are tried first because equalRun sees only a single pixel at the start of a b a b.
      // Row 1 with 16 colours reaches x = 7 with a pair run of 6 and writes the bytes 6 and 0x21.
      if (pairRun(x) >= 4) {
        int32_t n = pairRun(x);
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(IndexAt(x, y, colors) << 4 | IndexAt(x + 1, y, colors)));
        x += n;
        continue;
      }
      int32_t run = equalRun(x);
      if (run >= 3) {
        uint32_t v = IndexAt(x, y, colors);
        out.push_back(uint8_t(run));
        // An RLE4 run alternates between the two nibbles of its byte, so a run of one index needs
        // that index in both.
        out.push_back(uint8_t(four ? (v << 4 | v) : v));
        x += run;
        continue;
      }
      // Counts the pixels up to the next place where an encoded run would start. Both tests have
      // just failed at x itself, so n is at least 1 and the outer loop always moves on.
      int32_t n = 0;
      while (x + n < kWidth && equalRun(x + n) < 3 && pairRun(x + n) < 4) ++n;
      // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and delta, so an
      // absolute run cannot be shorter than three. Such a short stretch goes out one pixel at a
      // time as encoded runs of length 1.
      if (n < 3) {
        out.push_back(1);
        out.push_back(uint8_t(four ? IndexAt(x, y, colors) << 4 : IndexAt(x, y, colors)));
        ++x;
        continue;
      }
      // Zero in the count position announces an escape, and a second byte of 3 or more is the
      // number of pixels that follow. n is at most kWidth here, so it fits the byte.
      out.push_back(0);
      out.push_back(uint8_t(n));
      std::vector<uint8_t> bytes;
      for (int32_t i = 0; i < n; ++i) {
        uint32_t v = IndexAt(x + i, y, colors);
        if (!four) bytes.push_back(uint8_t(v));
        else if (i % 2 == 0) bytes.push_back(uint8_t(v << 4));
        else bytes.back() |= uint8_t(v);
      }
      // Absolute data is padded to an even number of bytes, and the pad is not part of the count.
      // Row 0 of RLE8 with 40 colours has seven literal pixels after its run of six, so eight
      // bytes follow the count.
      if (bytes.size() % 2) bytes.push_back(0);
      out.insert(out.end(), bytes.begin(), bytes.end());
      x += n;
    }
    // The row end is written after full rows too, the last one included. The decoder's position is
    // then one row past the top of the image when the end code arrives, and it has to accept that.
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

// A direct-colour pixel, chosen to reach both ends of every channel.
uint32_t DirectColor(int32_t x, int32_t y) {
  // Red depends on the column alone and green on the row alone, each running from 0 to exactly 255
  // at the last column or row. A mirrored or flipped image therefore shows up in one channel.
  uint32_t r = uint32_t(x * 255 / (kWidth - 1));
  uint32_t g = uint32_t(y * 255 / (kHeight - 1));
  uint32_t b = uint32_t((x * 37 + y * 91) & 0xFF);
  return r << 16 | g << 8 | b;
}

// Records a failure but lets the test go on. Callers then reach ExpectPixels or their own checks
// with whatever the decoder left in the bitmap.
void DecodeOk(const std::vector<uint8_t> &file, Bitmap *bitmap) {
  EXPECT_EQ(gfx::DecodeBmpMemory(file.data(), file.size(), bitmap, ImageDecoder::kDecodePixels), EFI_SUCCESS);
}

// Compares every pixel with expected(x, y) as an unpremultiplied colour.
template <typename Expected>
void ExpectPixels(const Bitmap &bitmap, Expected expected) {
  // Size and pixel pointer are checked before the loop because the loop reads through them. A
  // failed ASSERT returns from this helper only, not from the calling test.
  ASSERT_EQ(bitmap.width(), kWidth);
  ASSERT_EQ(bitmap.height(), kHeight);
  ASSERT_NE(bitmap.pixels(), nullptr);
  // The comparison is on stored, premultiplied values, so the expected colour goes through the
  // same conversion. ASSERT ends the loop at the first wrong pixel instead of reporting up to 65
  // of them.
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      ASSERT_EQ(*bitmap.getAddr32(x, y), gfx::PremultiplyColor(expected(x, y))) << "at " << x << "," << y;
}

// One indexed file to build. The compression values used are 0 for plain rows, 1 for RLE8 and 2
// for RLE4. The colours limit both the palette and the indices that IndexAt produces.
struct IndexedCase {
  const char *name;
  uint16_t bpp;
  uint32_t compression;
  bool topDown;
  uint32_t headerSize;
  uint32_t colors;  // palette entries written
};

class BmpIndexed : public ::testing::TestWithParam<IndexedCase> {};

TEST_P(BmpIndexed, DecodesEveryPixelThroughThePalette) {
  const IndexedCase &c = GetParam();
  // Declared before the bitmap, so it is destroyed after it, once the bitmap has released its
  // pixels.
  gfx_test::LeakCheck leaks;
  BmpFile file;
  file.headerSize = c.headerSize;
  file.width = kWidth;
  // A negative height marks top-down rows. The 12-byte header keeps only 16 bits, so -5 is stored
  // there as 0xFFFB and the decoder has to read it as signed for the bpp4Core case to pass.
  file.height = c.topDown ? -kHeight : kHeight;
  file.bitCount = c.bpp;
  file.compression = c.compression;
  file.palette = MakePalette(c.colors);
  // The 12-byte header has no field for a colour count, so its cases write the full palette for
  // their depth, 256 or 16 entries.
  file.colorsUsed = c.headerSize == 12 ? 0 : c.colors;
  file.pixels = c.compression == 0 ? PackIndexed(c.bpp, c.colors, c.topDown) : EncodeRle(c.compression == 2, c.colors);
  std::vector<uint8_t> bytes = file.Build();
  Bitmap bitmap;
  DecodeOk(bytes, &bitmap);
  // The palette holds no alpha, so each decoded pixel must come back with alpha 255.
  ExpectPixels(bitmap, [&](int32_t x, int32_t y) { return 0xFF000000 | PaletteColor(IndexAt(x, y, c.colors)); });
  EXPECT_TRUE(bitmap.isOpaque());
}

// The cases cross depth and row order with palettes shorter than the depth allows, such as 11
// colours at 4 bits, and with header sizes that move the palette. Core palettes have 3-byte
// entries, the others 4-byte ones. The case names become test name suffixes, so they must be
// unique and contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Depths, BmpIndexed,
    ::testing::Values(IndexedCase{"bpp1", 1, 0, false, 40, 2}, IndexedCase{"bpp1TopDown", 1, 0, true, 40, 2},
                      IndexedCase{"bpp4", 4, 0, false, 40, 16}, IndexedCase{"bpp4Short", 4, 0, false, 40, 11},
                      IndexedCase{"bpp8", 8, 0, false, 40, 200}, IndexedCase{"bpp8TopDown", 8, 0, true, 40, 37},
                      IndexedCase{"bpp8Core", 8, 0, false, 12, 256}, IndexedCase{"bpp4Core", 4, 0, true, 12, 16},
                      IndexedCase{"bpp8V5", 8, 0, false, 124, 50}, IndexedCase{"rle8", 8, 1, false, 40, 40},
                      IndexedCase{"rle8V4", 8, 1, false, 108, 7}, IndexedCase{"rle4", 4, 2, false, 40, 16},
                      IndexedCase{"rle4Short", 4, 2, false, 40, 5}),
    [](const ::testing::TestParamInfo<IndexedCase> &info) { return std::string(info.param.name); });

// One direct-colour file to build. The masks are in the order red, green, blue, alpha, as in
// BmpFile, and stay zero when compression is 0 because the depth then implies them.
struct DirectCase {
  const char *name;
  uint16_t bpp;
  uint32_t compression;
  bool topDown;
  uint32_t headerSize;
  uint32_t masks[4];
};

// Packs DirectColor (and an alpha ramp when there is an alpha mask) with
// the case's masks, and returns what the decoder must give back.
uint32_t FieldOf(uint32_t value8, uint32_t mask) {
  // A zero mask means the channel is absent. It must return here, since the loop below looks for
  // the lowest set bit and would never find one.
  if (mask == 0) return 0;
  uint32_t shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t max = mask >> shift;
  // Scales 0..255 to the field's range, rounding to nearest. With mask 0xF800, max is 31 and 128
  // becomes (128 * 31 + 127) / 255 = 16, stored as 0x8000. This needs a mask whose set bits are
  // contiguous.
  return ((value8 * max + 127) / 255) << shift;
}

// Gives the 8-bit value left after a trip through the field, which is what the decoder must
// return, rounding included. Through a 5-bit mask 128 is stored as 16 and comes back as (16 * 255
// + 15) / 31 = 132. An 8-bit mask gives the value back unchanged.
uint32_t Rescale(uint32_t value8, uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t max = mask >> shift;
  uint32_t field = FieldOf(value8, mask) >> shift;
  return (field * 255 + max / 2) / max;
}

// Starts at 0 in the top left corner and varies along both axes, so the cases with an alpha mask
// also exercise premultiplication with partly and fully transparent pixels.
uint32_t AlphaAt(int32_t x, int32_t y) { return uint32_t((x * 19 + y * 53) % 256); }

class BmpDirect : public ::testing::TestWithParam<DirectCase> {};

TEST_P(BmpDirect, DecodesEveryChannel) {
  const DirectCase &c = GetParam();
  gfx_test::LeakCheck leaks;
  BmpFile file;
  file.headerSize = c.headerSize;
  file.width = kWidth;
  file.height = c.topDown ? -kHeight : kHeight;
  file.bitCount = c.bpp;
  file.compression = c.compression;
  memcpy(file.masks, c.masks, sizeof(file.masks));
  // The masks the format implies when none are stored.
  uint32_t m[4] = {c.masks[0], c.masks[1], c.masks[2], c.masks[3]};
  // Uncompressed 16-bit pixels are 5-5-5 with the top bit unused. m is what both the packing and
  // the expectation below work from, while file.masks keeps what the case stores.
  if (c.compression == 0 && c.bpp == 16) m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F, m[3] = 0;
  if (c.compression == 0 && c.bpp >= 24) m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF, m[3] = 0;
  // For 24 bits a row is 39 bytes padded to 40, for 16 bits 26 padded to 28. At 32 bits the 52
  // bytes need no padding.
  size_t stride = ((kWidth * c.bpp + 31) / 32) * 4;
  file.pixels.assign(stride * kHeight, 0);
  for (int32_t r = 0; r < kHeight; ++r) {
    int32_t y = c.topDown ? r : kHeight - 1 - r;
    for (int32_t x = 0; x < kWidth; ++x) {
      uint32_t rgb = DirectColor(x, y);
      uint8_t *p = &file.pixels[r * stride + x * (c.bpp / 8)];
      if (c.bpp == 24) {
        // The bytes of a 24-bit pixel run blue, green, red.
        p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
        continue;
      }
      uint32_t v = FieldOf(rgb >> 16, m[0]) | FieldOf((rgb >> 8) & 0xFF, m[1]) | FieldOf(rgb & 0xFF, m[2]) |
                   FieldOf(AlphaAt(x, y), m[3]);
      // A plain 32-bit pixel's fourth byte is junk that must be ignored.
      if (c.compression == 0 && c.bpp == 32) v |= 0x5A000000;
      // Writes the packed value least significant byte first, two bytes at 16 bits and four at 32.
      for (uint32_t i = 0; i < c.bpp / 8u; ++i) p[i] = uint8_t(v >> (8 * i));
    }
  }
  Bitmap bitmap;
  DecodeOk(file.Build(), &bitmap);
  ExpectPixels(bitmap, [&](int32_t x, int32_t y) {
    uint32_t rgb = DirectColor(x, y);
    // Without an alpha mask the pixel must be opaque, whatever the unused bits hold. That includes
    // the 0x5A byte put into plain 32-bit pixels.
    uint32_t a = m[3] ? Rescale(AlphaAt(x, y), m[3]) : 255;
    return a << 24 | Rescale(rgb >> 16, m[0]) << 16 | Rescale((rgb >> 8) & 0xFF, m[1]) << 8 | Rescale(rgb & 0xFF, m[2]);
  });
  EXPECT_EQ(bitmap.isOpaque(), m[3] == 0);
}

// The 40-byte header with compression 3 has its three masks after it, while the 56, 108 and
// 124-byte headers hold four inside. The bpp32TopDown case stores zero masks inside a 108-byte
// header and must still use the implied ones. The bpp32FieldsOdd case has 10-bit colours and 2-bit
// alpha, so fields cross byte boundaries.
INSTANTIATE_TEST_SUITE_P(
    Depths, BmpDirect,
    ::testing::Values(DirectCase{"bpp24", 24, 0, false, 40, {}}, DirectCase{"bpp24TopDown", 24, 0, true, 40, {}},
                      DirectCase{"bpp24Core", 24, 0, false, 12, {}}, DirectCase{"bpp32", 32, 0, false, 40, {}},
                      DirectCase{"bpp32TopDown", 32, 0, true, 108, {}}, DirectCase{"bpp16", 16, 0, false, 40, {}},
                      DirectCase{"bpp16Fields565", 16, 3, false, 40, {0xF800, 0x07E0, 0x001F, 0}},
                      DirectCase{"bpp16Fields4444", 16, 3, true, 56, {0x0F00, 0x00F0, 0x000F, 0xF000}},
                      DirectCase{"bpp32FieldsV5", 32, 3, false, 124, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
                      DirectCase{"bpp32FieldsOdd", 32, 3, true, 108, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}}),
    [](const ::testing::TestParamInfo<DirectCase> &info) { return std::string(info.param.name); });

// A small valid RLE8 file whose runs can be edited.
BmpFile RleFile(std::vector<uint8_t> runs, int32_t width = 4, int32_t height = 2) {
  BmpFile file;
  file.width = width;
  file.height = height;
  file.bitCount = 8;
  file.compression = 1;
  // Index 0 is red, 1 green and 2 blue. Any index from 3 up lies outside the palette, which the
  // refused RLE cases rely on.
  file.palette = {0xFF0000, 0x00FF00, 0x0000FF};
  file.colorsUsed = 3;
  file.pixels = std::move(runs);
  return file;
}

TEST(BmpRle, SkippedPixelsStayTransparentAndClearTheOpaqueFlag) {
  // Bottom row: one red pixel, then a delta of (2, 1) onto the top row at
  // x = 3, one blue pixel, end of bitmap.
  BmpFile file = RleFile({1, 0, 0, 2, 2, 1, 1, 2, 0, 1});
  std::vector<uint8_t> bytes = file.Build();
  Bitmap bitmap;
  DecodeOk(bytes, &bitmap);
  EXPECT_FALSE(bitmap.isOpaque());
  EXPECT_EQ(bitmap.getColor(0, 1), 0xFFFF0000u);
  EXPECT_EQ(bitmap.getColor(3, 0), 0xFF0000FFu);
  // These are the six of the eight pixels that no run wrote, three to the right of the red one and
  // three to the left of the blue one.
  for (auto [x, y] : {std::pair{1, 1}, {2, 1}, {3, 1}, {0, 0}, {1, 0}, {2, 0}}) EXPECT_EQ(*bitmap.getAddr32(x, y), 0u);
}

TEST(BmpBounds, GivesTheSizeWithoutPixels) {
  BmpFile file;
  file.width = 300;
  file.height = -200;
  // A row is 300 * 24 / 8 = 900 bytes, already a multiple of 4. The pixel data is complete, so the
  // null pixels pointer comes from the bounds mode and not from a short file.
  file.pixels.assign(size_t(((300 * 24 + 31) / 32) * 4) * 200, 0x11);
  std::vector<uint8_t> bytes = file.Build();
  Bitmap bitmap;
  ASSERT_EQ(gfx::DecodeBmpMemory(bytes.data(), bytes.size(), &bitmap, ImageDecoder::kDecodeBounds), EFI_SUCCESS);
  EXPECT_EQ(bitmap.width(), 300);
  EXPECT_EQ(bitmap.height(), 200);
  EXPECT_EQ(bitmap.pixels(), nullptr);
}

TEST(BmpDecoderObject, DecodesThroughAStreamAndLeavesNothingBehind) {
  gfx_test::LeakCheck leaks;
  BmpFile file;
  file.width = kWidth;
  file.height = kHeight;
  file.bitCount = 8;
  file.palette = MakePalette(9);
  // colorsUsed stays 0, so the header gives no count. The nine entries end at byte 14 + 40 + 36 =
  // 90, where the pixel data starts.
  file.pixels = PackIndexed(8, 9, false);
  std::vector<uint8_t> bytes = file.Build();
  // The stream borrows bytes, so the vector must outlive it, and a later change to the vector is
  // seen through the same stream.
  gfx::MemoryStream *stream = gfx::MemoryStream::Create(bytes.data(), bytes.size(), gfx::MemoryStream::kBorrow);
  ASSERT_NE(stream, nullptr);
  gfx::ImageDecoder *decoder = gfx::BmpDecoderFactory(stream);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->GetFormat(), ImageDecoder::kBmpFormat);
  // The factory is given the stream to inspect, so it goes back to the first byte before the
  // decode.
  ASSERT_TRUE(stream->rewind());
  {
    Bitmap bitmap;
    ASSERT_EQ(decoder->decode(stream, &bitmap, ImageDecoder::kDecodePixels), EFI_SUCCESS);
    ExpectPixels(bitmap, [](int32_t x, int32_t y) { return 0xFF000000 | PaletteColor(IndexAt(x, y, 9)); });
  }
  // Damaged data: an error, and the bitmap is left empty.
  bytes[28] = 7;  // bit count
  // Byte 28 is the low byte of the bit count: 14 bytes of file header, then 4 of header size, 8 of
  // width and height and 2 of planes. The same decoder object is used again, so an earlier success
  // must not carry over.
  ASSERT_TRUE(stream->rewind());
  Bitmap bitmap;
  EXPECT_TRUE(EFI_ERROR(decoder->decode(stream, &bitmap, ImageDecoder::kDecodePixels)));
  EXPECT_EQ(bitmap.pixels(), nullptr);
  delete decoder;
  stream->unref();
}

TEST(BmpDecoderObject, OutOfMemoryIsAnErrorWithoutLeaks) {
  BmpFile file;
  file.width = kWidth;
  file.height = kHeight;
  file.pixels.assign(size_t(((kWidth * 24 + 31) / 32) * 4) * kHeight, 0);
  std::vector<uint8_t> bytes = file.Build();
  gfx_test::LeakCheck leaks;
  Bitmap bitmap;
  gfx_test::TestPool::FailAfter(0);
  EFI_STATUS status = gfx::DecodeBmpMemory(bytes.data(), bytes.size(), &bitmap, ImageDecoder::kDecodePixels);
  // Allocation is restored before the checks, so that neither they nor later tests run with a
  // failing pool.
  gfx_test::TestPool::AllowAll();
  EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(bitmap.pixels(), nullptr);
}

// Hostile files: each edit of a valid file must give an error.
struct HostileCase {
  // make is a plain function pointer, which the lambdas in the table convert to because they
  // capture nothing. expected is the exact status and not just any error.
  const char *name;
  BmpFile (*make)();
  EFI_STATUS expected;
};

// Four pixels at 8 bits fill a row without padding, and the pixels start at 14 + 40 + 8 = 62. Each
// case changes one thing, so the refusal can be put down to that change.
BmpFile Valid8() {
  BmpFile file;
  file.width = 4;
  file.height = 2;
  file.bitCount = 8;
  file.palette = {0x000000, 0xFFFFFF};
  file.colorsUsed = 2;
  file.pixels = {0, 1, 0, 1, 1, 0, 1, 0};
  return file;
}

// EFI_UNSUPPORTED goes with sizes and header values the decoder does not take,
// EFI_VOLUME_CORRUPTED with contents that contradict themselves. With height 3 the image needs 12
// bytes but has 8. Offset 54 is 14 + 40, which leaves no room for the palette.
const HostileCase kHostile[] = {
    {"hugeWidth", [] { BmpFile f = Valid8(); f.width = 0x7FFFFFFF; return f; }, EFI_UNSUPPORTED},
    {"hugeHeight", [] { BmpFile f = Valid8(); f.height = -0x7FFFFFFF; return f; }, EFI_UNSUPPORTED},
    {"heightMin", [] { BmpFile f = Valid8(); f.height = INT32_MIN; return f; }, EFI_UNSUPPORTED},
    {"tooManyPixels", [] { BmpFile f = Valid8(); f.width = 16000; f.height = 16000; return f; }, EFI_UNSUPPORTED},
    {"zeroWidth", [] { BmpFile f = Valid8(); f.width = 0; return f; }, EFI_VOLUME_CORRUPTED},
    {"negativeWidth", [] { BmpFile f = Valid8(); f.width = -4; return f; }, EFI_VOLUME_CORRUPTED},
    {"zeroHeight", [] { BmpFile f = Valid8(); f.height = 0; return f; }, EFI_VOLUME_CORRUPTED},
    {"rowsMissing", [] { BmpFile f = Valid8(); f.height = 3; return f; }, EFI_VOLUME_CORRUPTED},
    {"indexPastPalette", [] { BmpFile f = Valid8(); f.pixels[5] = 2; return f; }, EFI_VOLUME_CORRUPTED},
    {"offsetPastEnd", [] { BmpFile f = Valid8(); f.pixelOffset = 4000; return f; }, EFI_VOLUME_CORRUPTED},
    {"offsetInsideHeader", [] { BmpFile f = Valid8(); f.pixelOffset = 20; return f; }, EFI_VOLUME_CORRUPTED},
    {"offsetHidesPalette", [] { BmpFile f = Valid8(); f.pixelOffset = 54; return f; }, EFI_VOLUME_CORRUPTED},
    {"headerSizeUnknown", [] { BmpFile f = Valid8(); f.headerSize = 64; return f; }, EFI_UNSUPPORTED},
    {"planesTwo", [] { BmpFile f = Valid8(); f.planes = 2; return f; }, EFI_UNSUPPORTED},
    {"depthUnknown", [] { BmpFile f = Valid8(); f.bitCount = 7; return f; }, EFI_UNSUPPORTED},
    {"compressionUnknown", [] { BmpFile f = Valid8(); f.compression = 4; return f; }, EFI_UNSUPPORTED},
    {"rle4AtDepth8", [] { BmpFile f = Valid8(); f.compression = 2; return f; }, EFI_VOLUME_CORRUPTED},
    {"fieldsAtDepth8", [] { BmpFile f = Valid8(); f.compression = 3; return f; }, EFI_VOLUME_CORRUPTED},
    {"fieldsGappedMask",
     [] {
       // The red mask has two separate groups of bits, and its lower one also overlaps blue. One
       // 32-bit pixel needs just these 4 bytes, so the data itself is complete.
       BmpFile f;
       f.width = 1, f.height = 1, f.bitCount = 32, f.compression = 3;
       f.masks[0] = 0x00FF00FF, f.masks[1] = 0x0000FF00, f.masks[2] = 0xFF;
       f.pixels = {1, 2, 3, 4};
       return f;
     },
     EFI_VOLUME_CORRUPTED},
    {"rleTopDown", [] { BmpFile f = RleFile({4, 0, 0, 0, 4, 1, 0, 1}); f.height = -2; return f; }, EFI_VOLUME_CORRUPTED},
    {"rleRunPastRow", [] { return RleFile({5, 0, 0, 1}); }, EFI_VOLUME_CORRUPTED},
    {"rleRunsPastRow", [] { return RleFile({3, 0, 2, 1, 0, 1}); }, EFI_VOLUME_CORRUPTED},
    {"rleAbsolutePastRow", [] { return RleFile({0, 5, 0, 1, 2, 0, 1, 0, 0, 1}); }, EFI_VOLUME_CORRUPTED},
    {"rleRowsPastEnd", [] { return RleFile({4, 0, 0, 0, 4, 1, 0, 0, 1, 2, 0, 1}); }, EFI_VOLUME_CORRUPTED},
    {"rleDeltaPastRow", [] { return RleFile({0, 2, 5, 0, 0, 1}); }, EFI_VOLUME_CORRUPTED},
    {"rleDeltaPastEnd", [] { return RleFile({0, 2, 0, 3, 0, 1}); }, EFI_VOLUME_CORRUPTED},
    {"rleIndexPastPalette", [] { return RleFile({2, 3, 0, 1}); }, EFI_VOLUME_CORRUPTED},
    {"rleAbsoluteIndexPastPalette", [] { return RleFile({0, 3, 0, 1, 9, 0, 0, 1}); }, EFI_VOLUME_CORRUPTED},
    {"rleNoEnd", [] { return RleFile({4, 0, 0, 0, 4, 1}); }, EFI_VOLUME_CORRUPTED},
    {"rleAbsoluteCut", [] { return RleFile({0, 4, 0, 1}); }, EFI_VOLUME_CORRUPTED},
    {"rleDeltaCut", [] { return RleFile({0, 2, 1}); }, EFI_VOLUME_CORRUPTED},
};

// The RLE cases work on 4 x 2 pixels and three colours. {5, 0} overruns the row in one run, {3, 0,
// 2, 1} reaches 5 with two. A delta of 5 columns or 3 rows leaves the image, and {0, 4, 0, 1}
// announces four pixels but carries two.
class BmpHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(BmpHostile, IsRefused) {
  gfx_test::LeakCheck leaks;
  std::vector<uint8_t> bytes = GetParam().make().Build();
  Bitmap bitmap;
  EXPECT_EQ(gfx::DecodeBmpMemory(bytes.data(), bytes.size(), &bitmap, ImageDecoder::kDecodePixels),
            GetParam().expected);
  EXPECT_EQ(bitmap.pixels(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpHostile, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

// Every proper prefix of valid files, compressed or not, is an error: the
// reader never takes a cut file for a whole one or reads past its end.
TEST(BmpHostileTruncation, EveryPrefixIsRefused) {
  std::vector<std::vector<uint8_t>> files;
  // Rows of 4 bytes have no padding, so even the last byte of this file is a pixel and cutting it
  // off has to be noticed.
  files.push_back(Valid8().Build());
  BmpFile rle4;
  rle4.width = kWidth, rle4.height = kHeight, rle4.bitCount = 4, rle4.compression = 2;
  // The last two bytes are the end code 0, 1. The longest prefix holds every pixel but ends in a
  // lone 0, and must still be an error.
  rle4.palette = MakePalette(16), rle4.pixels = EncodeRle(true, 16);
  files.push_back(rle4.Build());
  BmpFile v5;
  v5.headerSize = 124, v5.width = 3, v5.height = 2, v5.bitCount = 32, v5.compression = 3;
  v5.masks[0] = 0xFF0000, v5.masks[1] = 0xFF00, v5.masks[2] = 0xFF, v5.masks[3] = 0xFF000000;
  // Three 4-byte pixels make a 12-byte row, and two rows make 24 bytes, again with no padding at
  // the end.
  v5.pixels.assign(24, 0x80);
  files.push_back(v5.Build());
  for (const std::vector<uint8_t> &file : files) {
    // Starts at 0, so an empty buffer is tried too. Only an error is asked for, not a particular
    // status, because the cuts fall in different parts of the file.
    for (size_t size = 0; size < file.size(); ++size) {
      // A heap copy of exactly size bytes lets ASan see any read past it.
      std::vector<uint8_t> cut(file.begin(), file.begin() + ptrdiff_t(size));
      Bitmap bitmap;
      EFI_STATUS status = gfx::DecodeBmpMemory(cut.data(), cut.size(), &bitmap, ImageDecoder::kDecodePixels);
      EXPECT_TRUE(EFI_ERROR(status)) << "prefix of " << size << " of " << file.size() << " bytes";
    }
  }
}

}  // namespace
