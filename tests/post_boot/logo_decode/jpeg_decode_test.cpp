// The JPEG decoder against libturbojpeg on real photographs, its two
// entries' header rules, and damaged or unsupported files.
#include "jpeg_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "driver_runtime.h"
#include "host_firmware.h"
#include "logo_decode/photo_fixture.h"

namespace {

class JpegDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    allocations_ = HostPoolAllocationCount();
  }
  void TearDown() override {
    EXPECT_EQ(HostPoolAllocationCount(), allocations_) << "pool blocks left behind";
    HostFirmwareStop();
  }

  // Decodes through the BLT entry into a pool buffer; the status, and the
  // pixels as bytes (blue, green, red, reserved) on success.
  EFI_STATUS Decode(const std::vector<uint8_t> &jpeg, std::vector<uint8_t> *pixels, UINTN *w, UINTN *h) {
    // An exact-size copy, so that the sanitizer sees any read past the end.
    std::vector<uint8_t> exact(jpeg.begin(), jpeg.end());
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *blt = nullptr;
    UINTN bltSize = 0;
    UINT32 imageWidth = 0;
    const EFI_STATUS status =
        ConvertJpegToBlt(exact.empty() ? nullptr : exact.data(), exact.size(), &blt, &bltSize, h, &imageWidth, w);
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(bltSize, *w * *h * 4);
      EXPECT_EQ(imageWidth, *w);
      const uint8_t *bytes = reinterpret_cast<const uint8_t *>(blt);
      if (pixels != nullptr) pixels->assign(bytes, bytes + bltSize);
      RuntimeFree(blt);
    }
    return status;
  }

  uint64_t allocations_ = 0;
};

struct Difference {
  double mean;
  int max;
  double channelMean[3];  // blue, green, red
};

// Mean and largest difference over the blue, green and red channels.
Difference Compare(const std::vector<uint8_t> &ours, const std::vector<uint8_t> &oracle) {
  Difference d = {0, 0, {0, 0, 0}};
  uint64_t sum[3] = {0, 0, 0}, count = 0;
  for (size_t i = 0; i + 3 < ours.size() && i + 3 < oracle.size(); i += 4) {
    for (int c = 0; c < 3; c++) {
      const int diff = std::abs(ours[i + c] - oracle[i + c]);
      sum[c] += diff;
      if (diff > d.max) d.max = diff;
    }
    count++;
  }
  for (int c = 0; c < 3; c++) d.channelMean[c] = count ? static_cast<double>(sum[c]) / count : 0;
  d.mean = (d.channelMean[0] + d.channelMean[1] + d.channelMean[2]) / 3;
  return d;
}

// Segment offsets of a JPEG, from SOI to SOS.
std::vector<size_t> Segments(const std::vector<uint8_t> &jpeg) {
  std::vector<size_t> at;
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    at.push_back(pos);
    if (jpeg[pos + 1] == 0xDA) break;
    pos += 2 + (jpeg[pos + 2] << 8 | jpeg[pos + 3]);
  }
  return at;
}

std::vector<uint8_t> WithoutSegment(std::vector<uint8_t> jpeg, uint8_t marker) {
  for (size_t pos : Segments(jpeg)) {
    if (jpeg[pos + 1] == marker) {
      const size_t length = 2 + (jpeg[pos + 2] << 8 | jpeg[pos + 3]);
      jpeg.erase(jpeg.begin() + pos, jpeg.begin() + pos + length);
      break;
    }
  }
  return jpeg;
}

std::vector<uint8_t> InsertAt(std::vector<uint8_t> jpeg, size_t pos, const std::vector<uint8_t> &bytes) {
  jpeg.insert(jpeg.begin() + pos, bytes.begin(), bytes.end());
  return jpeg;
}

// A synthetic colour pattern with edges and gradients (w x h RGB).
std::vector<uint8_t> Pattern(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = static_cast<uint8_t>(((x / 5 + y / 5) % 2) ? 220 : 30);
      p[2] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
    }
  }
  return rgb;
}

// Real photographs against the oracle. The limits hold the difference of
// inverse DCT rounding and of this decoder's colour conversion, whose
// constants (red takes Cr x 1.428 and blue Cb x 1.764 where the oracle
// takes 1.402 and 1.772) and truncating shifts (the oracle rounds) give
// means of about 0.5 (green) to 1.1 (red) and at most 4 levels on these
// photographs; a wrong table, block order, upsampling or restart gives
// mean differences of tens of levels.
constexpr double kMaxMeanDifference = 1.0;
constexpr int kMaxChannelDifference = 6;

struct PhotoCase {
  const char *name;
  int photo;
  int width, height;
  const char *sample;   // "1x1" (4:4:4) or "2x2" (4:2:0)
  const char *restart;  // cjpeg's -restart, or null for libturbojpeg's encoder
};

const PhotoCase kPhotoCases[] = {
    {"bridge_444", 0, 640, 480, "1x1", nullptr},
    {"bridge_420", 0, 640, 480, "2x2", nullptr},
    {"sunset_444_odd_size", 1, 603, 397, "1x1", nullptr},
    {"sunset_420_odd_size", 1, 603, 397, "2x2", nullptr},
    {"dragonfly_420_100x50", 2, 100, 50, "2x2", nullptr},
    {"bridge_420_restart_4_mcus", 0, 500, 300, "2x2", "4B"},
    {"sunset_444_restart_4_mcus", 1, 500, 300, "1x1", "4B"},
    {"dragonfly_420_restart_each_row", 2, 777, 333, "2x2", "1"},
    {"dragonfly_444_restart_each_mcu", 2, 321, 123, "1x1", "1B"},
    {"bridge_420_no_restart_cjpeg", 0, 512, 256, "2x2", ""},
};

class JpegPhoto : public JpegDecode, public ::testing::WithParamInterface<PhotoCase> {};

TEST_P(JpegPhoto, MatchesTheOracle) {
  const PhotoCase &c = GetParam();
  const std::vector<uint8_t> rgb = photo::LoadRgb(photo::kPhotos[c.photo], c.width, c.height);
  ASSERT_FALSE(rgb.empty()) << photo::kPhotos[c.photo] << " missing: run scripts/deps.sh";
  const std::vector<uint8_t> jpeg =
      c.restart == nullptr
          ? photo::EncodeTj(rgb, c.width, c.height, std::strcmp(c.sample, "1x1") == 0 ? TJSAMP_444 : TJSAMP_420)
          : photo::EncodeCjpeg(rgb, c.width, c.height, c.sample, c.restart);
  ASSERT_FALSE(jpeg.empty());
  int ow = 0, oh = 0;
  const std::vector<uint8_t> oracle = photo::DecodeOracle(jpeg, &ow, &oh);
  ASSERT_FALSE(oracle.empty());

  std::vector<uint8_t> ours;
  UINTN w = 0, h = 0;
  ASSERT_EQ(Decode(jpeg, &ours, &w, &h), EFI_SUCCESS);
  ASSERT_EQ(w, static_cast<UINTN>(c.width));
  ASSERT_EQ(h, static_cast<UINTN>(c.height));
  const Difference d = Compare(ours, oracle);
  EXPECT_LE(d.mean, kMaxMeanDifference);
  EXPECT_LE(d.max, kMaxChannelDifference);
  // The reserved byte stays 0.
  for (size_t i = 3; i < ours.size(); i += 4) ASSERT_EQ(ours[i], 0) << "pixel " << i / 4;
  RecordProperty("mean", std::to_string(d.mean));
  RecordProperty("max", d.max);
  RecordProperty("blue_green_red_means", std::to_string(d.channelMean[0]) + " " + std::to_string(d.channelMean[1]) +
                                             " " + std::to_string(d.channelMean[2]));
}

INSTANTIATE_TEST_SUITE_P(Photos, JpegPhoto, ::testing::ValuesIn(kPhotoCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The packed-RGB entry gives the same pixels as the BLT entry, clips to
// the caller's buffer (its edge cuts MCUs of either sampling), and writes
// nothing past it.
TEST_F(JpegDecode, BitmapEntryMatchesTheBltEntryAndKeepsToItsBuffer) {
  for (const int sampling : {TJSAMP_420, TJSAMP_444}) {
    SCOPED_TRACE(sampling == TJSAMP_420 ? "4:2:0" : "4:4:4");
    const std::vector<uint8_t> jpeg = photo::EncodeTj(Pattern(83, 45), 83, 45, sampling);
    std::vector<uint8_t> blt;
    UINTN w = 0, h = 0;
    ASSERT_EQ(Decode(jpeg, &blt, &w, &h), EFI_SUCCESS);

    UINT32 jw = 0, jh = 0;
    ASSERT_TRUE(ParseJfifHeaders(jpeg.data(), jpeg.size(), &jw, &jh));
    EXPECT_EQ(jw, 83u);
    EXPECT_EQ(jh, 45u);
    std::vector<uint8_t> rgb(83 * 45 * 3);
    ASSERT_TRUE(DecodeJpegToBitmap(jpeg.data(), jpeg.size(), rgb.data(), 83, 45));
    for (size_t i = 0; i < 83 * 45; i++) {
      ASSERT_EQ(rgb[i * 3 + 0], blt[i * 4 + 2]) << "red of pixel " << i;
      ASSERT_EQ(rgb[i * 3 + 1], blt[i * 4 + 1]) << "green of pixel " << i;
      ASSERT_EQ(rgb[i * 3 + 2], blt[i * 4 + 0]) << "blue of pixel " << i;
    }

    // A smaller buffer gets the top-left part and nothing after its end.
    std::vector<uint8_t> small(21 * 11 * 3 + 64, 0xA5);
    ASSERT_TRUE(DecodeJpegToBitmap(jpeg.data(), jpeg.size(), small.data(), 21, 11));
    for (size_t y = 0; y < 11; y++) {
      for (size_t x = 0; x < 21; x++) {
        for (size_t c = 0; c < 3; c++) ASSERT_EQ(small[(y * 21 + x) * 3 + c], rgb[(y * 83 + x) * 3 + c]);
      }
    }
    for (size_t i = 21 * 11 * 3; i < small.size(); i++) ASSERT_EQ(small[i], 0xA5) << "written past the buffer";
  }
}

// Sharp edges and fine detail fill nearly every block with coefficients of
// all frequencies, which photographs seldom do (most of their blocks hold
// the DC coefficient and a few low ones): the inverse DCT's general path
// held to the oracle.
TEST_F(JpegDecode, SyntheticDetailMatchesTheOracle) {
  const std::vector<uint8_t> rgb = Pattern(203, 117);
  for (const int sampling : {TJSAMP_420, TJSAMP_444}) {
    for (const int quality : {75, 100}) {
      SCOPED_TRACE(std::string(sampling == TJSAMP_420 ? "4:2:0" : "4:4:4") + " quality " + std::to_string(quality));
      const std::vector<uint8_t> jpeg = photo::EncodeTj(rgb, 203, 117, sampling, quality);
      int ow = 0, oh = 0;
      const std::vector<uint8_t> oracle = photo::DecodeOracle(jpeg, &ow, &oh);
      ASSERT_FALSE(oracle.empty());
      std::vector<uint8_t> ours;
      UINTN w = 0, h = 0;
      ASSERT_EQ(Decode(jpeg, &ours, &w, &h), EFI_SUCCESS);
      const Difference d = Compare(ours, oracle);
      EXPECT_LE(d.mean, kMaxMeanDifference);
      EXPECT_LE(d.max, kMaxChannelDifference);
    }
  }
}

// A caller's buffer: too small gives the padded size needed; a large
// enough one comes back with the image's rows closed up.
TEST_F(JpegDecode, CallerBufferRules) {
  const std::vector<uint8_t> jpeg = photo::EncodeTj(Pattern(100, 50), 100, 50, TJSAMP_420);
  std::vector<uint8_t> expected;
  UINTN w = 0, h = 0;
  ASSERT_EQ(Decode(jpeg, &expected, &w, &h), EFI_SUCCESS);

  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer(112 * 64);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *blt = buffer.data();
  UINTN size = 100 * 50 * 4;
  UINT32 imageWidth = 0;
  EXPECT_EQ(ConvertJpegToBlt(jpeg.data(), jpeg.size(), &blt, &size, &h, &imageWidth, &w), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 112u * 64 * 4);
  EXPECT_EQ(blt, buffer.data());

  ASSERT_EQ(ConvertJpegToBlt(jpeg.data(), jpeg.size(), &blt, &size, &h, &imageWidth, &w), EFI_SUCCESS);
  EXPECT_EQ(blt, buffer.data()) << "the caller's buffer is kept";
  EXPECT_EQ(size, 100u * 50 * 4);
  EXPECT_EQ(w, 100u);
  EXPECT_EQ(h, 50u);
  EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0);
}

// What each entry accepts, on files made from one pattern.
TEST_F(JpegDecode, HeaderRulesOfTheTwoEntries) {
  const std::vector<uint8_t> rgb = Pattern(64, 48);
  const std::vector<uint8_t> plain = photo::EncodeTj(rgb, 64, 48, TJSAMP_420);
  std::vector<uint8_t> plainPixels;
  UINTN w = 0, h = 0;
  ASSERT_EQ(Decode(plain, &plainPixels, &w, &h), EFI_SUCCESS);

  // Without the JFIF header (an EXIF-only file): the BLT entry decodes, the
  // packed-RGB entry refuses.
  const std::vector<uint8_t> noJfif = WithoutSegment(plain, 0xE0);
  ASSERT_LT(noJfif.size(), plain.size());
  std::vector<uint8_t> pixels;
  EXPECT_EQ(Decode(noJfif, &pixels, &w, &h), EFI_SUCCESS);
  EXPECT_EQ(pixels, plainPixels);
  EXPECT_FALSE(ParseJfifHeaders(noJfif.data(), noJfif.size(), nullptr, nullptr));

  // A restart interval: the packed-RGB entry refuses.
  const std::vector<uint8_t> restart = photo::EncodeCjpeg(rgb, 64, 48, "2x2", "4B");
  ASSERT_FALSE(restart.empty());
  EXPECT_EQ(Decode(restart, nullptr, &w, &h), EFI_SUCCESS);
  EXPECT_FALSE(ParseJfifHeaders(restart.data(), restart.size(), nullptr, nullptr));
  std::vector<uint8_t> out(64 * 48 * 3);
  EXPECT_FALSE(DecodeJpegToBitmap(restart.data(), restart.size(), out.data(), 64, 48));

  // An APP1 carrying a whole thumbnail JPEG (its own frame, tables and
  // scan) after the JFIF header changes nothing: tables are taken only
  // from the image's own segments.
  const std::vector<uint8_t> thumb = photo::EncodeTj(Pattern(16, 16), 16, 16, TJSAMP_444, 50);
  std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), thumb.begin(), thumb.end());
  app1[2] = static_cast<uint8_t>((app1.size() - 2) >> 8);
  app1[3] = static_cast<uint8_t>(app1.size() - 2);
  const std::vector<size_t> segments = Segments(plain);
  ASSERT_GE(segments.size(), 2u);
  const std::vector<uint8_t> withThumb = InsertAt(plain, segments[1], app1);
  EXPECT_EQ(Decode(withThumb, &pixels, &w, &h), EFI_SUCCESS);
  EXPECT_EQ(pixels, plainPixels);
  std::vector<uint8_t> rgbPlain(64 * 48 * 3), rgbThumb(64 * 48 * 3);
  ASSERT_TRUE(DecodeJpegToBitmap(plain.data(), plain.size(), rgbPlain.data(), 64, 48));
  ASSERT_TRUE(DecodeJpegToBitmap(withThumb.data(), withThumb.size(), rgbThumb.data(), 64, 48));
  EXPECT_EQ(rgbThumb, rgbPlain);
}

// Frames outside the subset: refused, or (an unsupported sampling) black.
TEST_F(JpegDecode, UnsupportedFrames) {
  const std::vector<uint8_t> rgb = Pattern(40, 24);
  UINTN w = 0, h = 0;
  std::vector<uint8_t> pixels;

  const std::vector<uint8_t> s422 = photo::EncodeTj(rgb, 40, 24, TJSAMP_422);
  ASSERT_EQ(Decode(s422, &pixels, &w, &h), EFI_SUCCESS);
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size())) << "not black";
  // Also into a caller's buffer that held something else.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> given(48 * 32, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0xAB, 0xAB, 0xAB, 0xAB});
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *blt = given.data();
  UINTN size = given.size() * 4;
  UINT32 imageWidth = 0;
  ASSERT_EQ(ConvertJpegToBlt(s422.data(), s422.size(), &blt, &size, &h, &imageWidth, &w), EFI_SUCCESS);
  for (size_t i = 0; i < w * h; i++) {
    ASSERT_EQ(given[i].Blue | given[i].Green | given[i].Red | given[i].Reserved, 0) << "pixel " << i;
  }

  // One component: refused, not read as three.
  EXPECT_EQ(Decode(photo::EncodeTj(rgb, 40, 24, TJSAMP_GRAY), nullptr, &w, &h), EFI_UNSUPPORTED);
  EXPECT_EQ(Decode(photo::EncodeTj(rgb, 40, 24, TJSAMP_420, 90, TJFLAG_PROGRESSIVE), nullptr, &w, &h),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Decode({}, nullptr, &w, &h), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Decode({0xFF, 0xD8}, nullptr, &w, &h), EFI_UNSUPPORTED);
  EXPECT_EQ(Decode({0x89, 'P', 'N', 'G'}, nullptr, &w, &h), EFI_UNSUPPORTED);
}

// Damaged tables are refused: a Huffman table whose counts do not fit its
// code lengths, counts past the segment, a quantisation table cut short.
TEST_F(JpegDecode, DamagedTablesAreRefused) {
  const std::vector<uint8_t> plain = photo::EncodeTj(Pattern(32, 32), 32, 32, TJSAMP_444);
  UINTN w = 0, h = 0;
  size_t dht = 0, dqt = 0;
  for (size_t pos : Segments(plain)) {
    if (plain[pos + 1] == 0xC4 && dht == 0) dht = pos;
    if (plain[pos + 1] == 0xDB && dqt == 0) dqt = pos;
  }
  ASSERT_NE(dht, 0u);
  ASSERT_NE(dqt, 0u);

  std::vector<uint8_t> overfull = plain;
  overfull[dht + 5] = 3;  // three codes of length 1
  EXPECT_EQ(Decode(overfull, nullptr, &w, &h), EFI_UNSUPPORTED);

  std::vector<uint8_t> pastSegment = plain;
  pastSegment[dht + 5 + 15] = 200;  // 200 more codes of length 16 than the segment holds
  EXPECT_EQ(Decode(pastSegment, nullptr, &w, &h), EFI_UNSUPPORTED);

  std::vector<uint8_t> shortQuant = plain;
  shortQuant[dqt + 3] = 40;  // length cuts the 64 entries
  EXPECT_EQ(Decode(shortQuant, nullptr, &w, &h), EFI_UNSUPPORTED);

  std::vector<uint8_t> segmentPastEnd = plain;
  segmentPastEnd[dqt + 2] = 0xFF;
  EXPECT_EQ(Decode(segmentPastEnd, nullptr, &w, &h), EFI_UNSUPPORTED);
}

// Every prefix of a file with restart markers ends with a status and no
// read past it; cut inside the headers it is refused.
TEST_F(JpegDecode, EveryTruncationEndsCleanly) {
  const std::vector<uint8_t> full = photo::EncodeCjpeg(Pattern(48, 32), 48, 32, "2x2", "2B");
  ASSERT_FALSE(full.empty());
  const std::vector<size_t> segments = Segments(full);
  const size_t scan = segments.back();
  for (size_t n = 0; n <= full.size(); n++) {
    const std::vector<uint8_t> cut(full.begin(), full.begin() + n);
    UINTN w = 0, h = 0;
    const EFI_STATUS status = Decode(cut, nullptr, &w, &h);
    if (n < scan + 14) {
      EXPECT_NE(status, EFI_SUCCESS) << "prefix " << n;
    } else {
      EXPECT_EQ(status, EFI_SUCCESS) << "prefix " << n;
    }
  }
}

}  // namespace
