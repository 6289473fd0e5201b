// The PNG decoder against files libpng writes in the test: every colour
// type and depth decodes back to exactly the pixels written, and damaged or
// oversized files fail with an error.
#include "png_decoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "bitmap.h"
#include "stream.h"
#include "gfx/gfx_test_pool.h"

namespace {

using gfx::Bitmap;
using gfx::ImageDecoder;

// Neither size is a multiple of 8, so rows of packed samples end partway through a byte: 11
// one-bit pixels take 2 bytes.
constexpr uint32_t kWidth = 11;
constexpr uint32_t kHeight = 9;

// The 8-bit RGBA image every case is made from.
struct Rgba {
  uint8_t r, g, b, a;
};
// The casts keep the low 8 bits, so blue and alpha wrap. At (3, 2) the result is r 69, g 63, b
// 141, a 207.
Rgba SourceAt(uint32_t x, uint32_t y) {
  return Rgba{uint8_t(x * 23), uint8_t(y * 29 + 5), uint8_t((x * 7 + y * 13) * 3), uint8_t((x * 31 + y * 57) % 256)};
}

// libpng hands over the file in pieces, in order. The pointer registered with png_set_write_fn is
// the output vector, so appending each piece builds the whole file.
void WriteToVector(png_structp png, png_bytep data, size_t size) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

struct PngCase {
  const char *name;
  // A PNG_COLOR_TYPE_* value. MakePng also tests its PNG_COLOR_MASK_* bits to tell which samples a
  // pixel has.
  int colorType;
  int bitDepth;
  bool interlaced;
  bool trns;  // a tRNS chunk: palette alphas, or one transparent grey/RGB value
};

// Writes the case's PNG and fills `expected` with the unpremultiplied
// colour each pixel must decode to.
std::vector<uint8_t> MakePng(const PngCase &c, std::vector<uint32_t> *expected) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, with setjmp then returning nonzero. The empty
  // result is what callers can test for.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng could not write the test file";
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, WriteToVector, nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, c.bitDepth, c.colorType,
               c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The largest sample value at this depth, such as 3 for 2 bits or 15 for 4 bits.
  const uint32_t levels = (1u << c.bitDepth) - 1;
  // Zero for the other colour types, so it doubles as the "is a palette image" test below.
  const uint32_t paletteSize = c.colorType == PNG_COLOR_TYPE_PALETTE ? (1u << c.bitDepth) : 0;
  std::vector<png_color> palette(paletteSize);
  std::vector<png_byte> paletteAlpha(paletteSize);
  for (uint32_t i = 0; i < paletteSize; ++i) {
    // Entry 1 is (37, 244, 14) with alpha 41; larger indices wrap to 8 bits. Entry 0 has alpha 0,
    // so a palette with tRNS includes a fully transparent colour.
    palette[i] = png_color{uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5 + 9)};
    paletteAlpha[i] = uint8_t(i * 41);
  }
  if (paletteSize) png_set_PLTE(png, info, palette.data(), int(paletteSize));
  // The transparent value for grey and RGB images: the sample at (3, 2).
  png_color_16 transparent = {};
  if (c.trns && paletteSize) png_set_tRNS(png, info, paletteAlpha.data(), int(paletteSize), nullptr);
  // libpng derives the channel count from the colour type, so this must follow png_set_IHDR.
  // Palette images have one channel, the index.
  const int channels = png_get_channels(png, info);
  const size_t sampleBytes = c.bitDepth == 16 ? 2 : 1;
  // The raw samples of each pixel as they go into the file, kept apart from `expected` because the
  // tRNS key is matched against these.
  std::vector<std::vector<uint32_t>> samples(kHeight * kWidth);
  expected->assign(kWidth * kHeight, 0);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      Rgba s = SourceAt(x, y);
      std::vector<uint32_t> &v = samples[y * kWidth + x];
      uint32_t r8, g8, b8, a8 = 255;
      if (paletteSize) {
        // Pixel (3, 2) gives 9, which is entry 1 in a 4-entry palette. The sum never exceeds 34,
        // so an 8-bit palette uses only its first 35 entries.
        uint32_t index = (x + y * 3) % paletteSize;
        v = {index};
        r8 = palette[index].red, g8 = palette[index].green, b8 = palette[index].blue;
        if (c.trns) a8 = paletteAlpha[index];
      } else if (c.bitDepth == 16) {
        // A low byte unlike the high one: stripping must keep the high byte.
        auto wide = [](uint8_t v8) { return uint32_t(v8) << 8 | uint32_t(v8 ^ 0x5A); };
        // Green 63 (0x3F) is stored as 0x3F65, and the decoder must give back 0x3F.
        if (c.colorType & PNG_COLOR_MASK_COLOR) v = {wide(s.r), wide(s.g), wide(s.b)};
        else v = {wide(s.g)};
        if (c.colorType & PNG_COLOR_MASK_ALPHA) v.push_back(wide(s.a)), a8 = s.a;
        // A grey image stores only the green value, so red and blue are expected to repeat it.
        r8 = (c.colorType & PNG_COLOR_MASK_COLOR) ? s.r : s.g;
        g8 = s.g;
        b8 = (c.colorType & PNG_COLOR_MASK_COLOR) ? s.b : s.g;
      } else {
        // Grey levels spread evenly over the depth.
        uint32_t grey = (s.g * levels + 127) / 255;
        // 255 divides evenly by 1, 3, 15 and 255, so this is exact. Green 63 at 2 bits becomes
        // level 1, which must decode to 85.
        uint32_t grey8 = grey * 255 / levels;
        if (c.colorType & PNG_COLOR_MASK_COLOR) v = {s.r, s.g, s.b}, r8 = s.r, g8 = s.g, b8 = s.b;
        else v = {grey}, r8 = g8 = b8 = grey8;
        if (c.colorType & PNG_COLOR_MASK_ALPHA) v.push_back(s.a), a8 = s.a;
      }
      (*expected)[y * kWidth + x] = a8 << 24 | r8 << 16 | g8 << 8 | b8;
    }
  }
  // Runs after the pixel loop because the key is one of the samples, and before png_write_info
  // because tRNS has to precede the image data.
  if (c.trns && !paletteSize) {
    const std::vector<uint32_t> &key = samples[2 * kWidth + 3];
    if (c.colorType == PNG_COLOR_TYPE_GRAY) transparent.gray = png_uint_16(key[0]);
    else transparent.red = png_uint_16(key[0]), transparent.green = png_uint_16(key[1]), transparent.blue = png_uint_16(key[2]);
    png_set_tRNS(png, info, nullptr, 0, &transparent);
    // Matching pixels lose their colour as well as their alpha. Grey depends only on y, so all of
    // row 2 turns transparent in the grey case; in the RGB case red differs for each x, so only
    // (3, 2) does.
    for (uint32_t i = 0; i < kWidth * kHeight; ++i)
      if (samples[i] == key) (*expected)[i] = 0;
  }
  png_write_info(png, info);
  // The rows built below are full width either way; libpng picks the pixels of each Adam7 pass out
  // of them.
  if (c.interlaced) png_set_interlace_handling(png);
  // Rounded up to whole bytes: 11 four-bit samples are 44 bits, so 6 bytes.
  size_t rowBytes = (size_t(kWidth) * channels * c.bitDepth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(kHeight, std::vector<png_byte>(rowBytes, 0));
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const std::vector<uint32_t> &v = samples[y * kWidth + x];
      for (int ch = 0; ch < channels; ++ch) {
        if (c.bitDepth >= 8) {
          size_t at = (size_t(x) * channels + ch) * sampleBytes;
          // PNG stores 16-bit samples high byte first.
          if (sampleBytes == 2) rows[y][at] = png_byte(v[ch] >> 8), rows[y][at + 1] = png_byte(v[ch]);
          else rows[y][at] = png_byte(v[ch]);
        } else {
          // Only one-channel images have depths below 8, so x alone gives the position. The
          // leftmost pixel sits in the high bits: at 2 bits, x = 5 starts at bit 10, which is byte
          // 1 shifted left by 4. The OR relies on the rows starting at zero.
          size_t bit = size_t(x) * c.bitDepth;
          rows[y][bit / 8] |= png_byte(v[ch] << (8 - c.bitDepth - bit % 8));
        }
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto &row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The stream borrows `bytes`, which must stay alive for the call. Its reference is dropped
// whatever the status, so failing decodes can be leak-checked too.
EFI_STATUS Decode(const std::vector<uint8_t> &bytes, Bitmap *bitmap, ImageDecoder::Mode mode = ImageDecoder::kDecodePixels) {
  gfx::MemoryStream *stream = gfx::MemoryStream::Create(bytes.data(), bytes.size(), gfx::MemoryStream::kBorrow);
  gfx::PngDecoder decoder;
  EFI_STATUS status = decoder.decode(stream, bitmap, mode);
  stream->unref();
  return status;
}

class PngRoundTrip : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngRoundTrip, DecodesExactlyWhatWasWritten) {
  const PngCase &c = GetParam();
  std::vector<uint32_t> expected;
  std::vector<uint8_t> bytes = MakePng(c, &expected);
  ASSERT_FALSE(bytes.empty());
  // Declared before the bitmap so that it is destroyed after it; the blocks are counted once the
  // bitmap is gone.
  gfx_test::LeakCheck leaks;
  Bitmap bitmap;
  ASSERT_EQ(Decode(bytes, &bitmap), EFI_SUCCESS);
  ASSERT_EQ(bitmap.width(), int32_t(kWidth));
  ASSERT_EQ(bitmap.height(), int32_t(kHeight));
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      ASSERT_EQ(*bitmap.getAddr32(int32_t(x), int32_t(y)), gfx::PremultiplyColor(expected[y * kWidth + x]))
          << "at " << x << "," << y;
  // Opacity is expected to follow the format: an alpha channel or a tRNS chunk makes the bitmap
  // non-opaque.
  bool anyAlpha = (c.colorType & PNG_COLOR_MASK_ALPHA) || c.trns;
  EXPECT_EQ(bitmap.isOpaque(), !anyAlpha);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, PngRoundTrip,
    ::testing::Values(PngCase{"rgba8", PNG_COLOR_TYPE_RGBA, 8, false, false},
                      PngCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                      PngCase{"rgba16", PNG_COLOR_TYPE_RGBA, 16, false, false},
                      PngCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                      PngCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      PngCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
                      PngCase{"grey4", PNG_COLOR_TYPE_GRAY, 4, false, false},
                      PngCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
                      PngCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                      PngCase{"greyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      PngCase{"greyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
                      PngCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
                      PngCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
                      PngCase{"palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, false, true},
                      PngCase{"palette2Trns", PNG_COLOR_TYPE_PALETTE, 2, false, true},
                      PngCase{"greyTrns", PNG_COLOR_TYPE_GRAY, 8, false, true},
                      PngCase{"rgbTrns", PNG_COLOR_TYPE_RGB, 8, false, true},
                      PngCase{"rgbaInterlaced", PNG_COLOR_TYPE_RGBA, 8, true, false},
                      PngCase{"palette4Interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true},
                      PngCase{"grey2Interlaced", PNG_COLOR_TYPE_GRAY, 2, true, false}),
    [](const ::testing::TestParamInfo<PngCase> &info) { return std::string(info.param.name); });

const PngCase kRgba = {"rgba8", PNG_COLOR_TYPE_RGBA, 8, false, false};

TEST(PngBounds, GivesTheSizeWithoutPixels) {
  std::vector<uint32_t> expected;
  std::vector<uint8_t> bytes = MakePng(kRgba, &expected);
  Bitmap bitmap;
  ASSERT_EQ(Decode(bytes, &bitmap, ImageDecoder::kDecodeBounds), EFI_SUCCESS);
  EXPECT_EQ(bitmap.width(), int32_t(kWidth));
  EXPECT_EQ(bitmap.height(), int32_t(kHeight));
  EXPECT_EQ(bitmap.pixels(), nullptr);
}

// Rewrites IHDR's width and height and its CRC, so only the size is wrong.
std::vector<uint8_t> WithSize(std::vector<uint8_t> bytes, uint32_t width, uint32_t height) {
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  // The signature takes 8 bytes and the chunk length and type 4 each, so width is at 16 and height
  // at 20. Five more header bytes follow, which puts the CRC at 29.
  put(16, width);
  put(20, height);
  // Covers the 4-byte type and 13 data bytes from offset 12, so it must be computed after both
  // sizes are in place.
  put(29, uint32_t(crc32(crc32(0, nullptr, 0), &bytes[12], 17)));
  return bytes;
}

TEST(PngHostile, DamagedAndOversizedFilesAreRefused) {
  std::vector<uint32_t> expected;
  std::vector<uint8_t> good = MakePng(kRgba, &expected);
  std::vector<uint8_t> badCrc = good;
  badCrc[20] ^= 1;  // height inside IHDR, CRC unchanged
  std::vector<uint8_t> badData = good;
  // Counting from the end come the 12-byte end chunk, the 4-byte chunk CRC, then the last 4 bytes
  // of the zlib stream, of which this flips the first.
  badData[good.size() - 20] ^= 0xFF;  // inside the compressed data
  // The WithSize cases carry a valid header CRC, so they can only be refused for their size or for
  // having too little data.
  struct {
    const char *name;
    std::vector<uint8_t> bytes;
    EFI_STATUS expected;
  } cases[] = {
      {"headerCrc", badCrc, EFI_VOLUME_CORRUPTED},
      {"imageData", badData, EFI_VOLUME_CORRUPTED},
      {"zeroWidth", WithSize(good, 0, kHeight), EFI_VOLUME_CORRUPTED},
      {"beyondLimit", WithSize(good, 20000, 2), EFI_VOLUME_CORRUPTED},
      {"hugeWidth", WithSize(good, 0x7FFFFFFF, 1), EFI_VOLUME_CORRUPTED},
      // Within libpng's limits but too many pixels: refused before any
      // pixel memory is taken.
      {"tooManyPixels", WithSize(good, 16000, 16000), EFI_UNSUPPORTED},
      {"moreRowsThanData", WithSize(good, kWidth, 400), EFI_VOLUME_CORRUPTED},
  };
  for (auto &c : cases) {
    gfx_test::LeakCheck leaks;
    Bitmap bitmap;
    EXPECT_EQ(Decode(c.bytes, &bitmap), c.expected) << c.name;
    // Also holds for failures that come after the header was accepted, such as moreRowsThanData,
    // where 9 rows of data stand against 400 declared.
    EXPECT_EQ(bitmap.pixels(), nullptr) << c.name;
  }
}

TEST(PngHostile, EveryPrefixIsRefusedWithoutLeaks) {
  std::vector<uint32_t> expected;
  PngCase interlaced = {"palette", PNG_COLOR_TYPE_PALETTE, 4, true, true};
  for (const PngCase &c : {kRgba, interlaced}) {
    std::vector<uint8_t> good = MakePng(c, &expected);
    // The end chunk (12 bytes) is not needed for the pixels, so prefixes
    // stop short of it.
    for (size_t size = 0; size + 12 < good.size(); ++size) {
      // Runs from an empty file up to one that lacks only the last byte of the image data's CRC.
      // Even that one must fail, though its compressed pixels are complete.
      std::vector<uint8_t> cut(good.begin(), good.begin() + ptrdiff_t(size));
      gfx_test::LeakCheck leaks;
      Bitmap bitmap;
      EXPECT_TRUE(EFI_ERROR(Decode(cut, &bitmap))) << c.name << " prefix " << size;
    }
  }
}

TEST(PngHostile, OutOfMemoryAtAnyStepIsReportedAndLeaksNothing) {
  std::vector<uint32_t> expected;
  std::vector<uint8_t> good = MakePng(kRgba, &expected);
  // Created outside the loop, so its own memory is neither refused by the budget nor counted by
  // the leak checks. Each round decodes this same stream again, so a decode has to start from the
  // file's beginning wherever the last one stopped.
  gfx::MemoryStream *stream = gfx::MemoryStream::Create(good.data(), good.size(), gfx::MemoryStream::kBorrow);
  bool succeeded = false;
  // Budget n lets n allocations through and refuses the next, so successive rounds fail one step
  // later until a decode needs no more than its budget.
  for (int64_t budget = 0; budget < 64 && !succeeded; ++budget) {
    gfx_test::LeakCheck leaks;
    Bitmap bitmap;
    gfx::PngDecoder decoder;
    gfx_test::TestPool::FailAfter(budget);
    EFI_STATUS status = decoder.decode(stream, &bitmap, ImageDecoder::kDecodePixels);
    // The limit is static state shared by the whole program, so it is lifted as soon as the decode
    // returns.
    gfx_test::TestPool::AllowAll();
    if (status == EFI_SUCCESS) succeeded = true;
    else EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << "budget " << budget;
  }
  // Without this, a decoder that ran out of memory at every budget would pass.
  EXPECT_TRUE(succeeded);
  stream->unref();
}

TEST(PngFactory, WantsTheSignatureOnly) {
  std::vector<uint32_t> expected;
  std::vector<uint8_t> good = MakePng(kRgba, &expected);
  // Longer than the 8-byte PNG signature, so it must be refused for its content; shortSig is
  // refused for its length, with 7 correct bytes.
  std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> shortSig(good.begin(), good.begin() + 7);
  for (auto [bytes, wanted] : {std::pair{&good, true}, {&bmp, false}, {&shortSig, false}}) {
    gfx::MemoryStream *stream = gfx::MemoryStream::Create(bytes->data(), bytes->size(), gfx::MemoryStream::kBorrow);
    ImageDecoder *decoder = gfx::PngDecoderFactory(stream);
    EXPECT_EQ(decoder != nullptr, wanted);
    if (decoder) {
      EXPECT_EQ(decoder->GetFormat(), ImageDecoder::kPngFormat);
    }
    // The caller owns the decoder the factory returns; deleting null does nothing in the refused
    // cases.
    delete decoder;
    stream->unref();
  }
}

}  // namespace
