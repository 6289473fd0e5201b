// The decoder choice for a stream and the JPEG decoder class, over memory
// streams of real pictures: a 100 x 50 photograph decodes through a padded
// 112 x 64 buffer into a 100 x 50 opaque bitmap close to libturbojpeg's.
#include <algorithm>
#include <cstdlib>

#include "gfx/gfx_test_pool.h"
#include "gui_toolkit/file/photo_files.h"
#include "image_caches.h"
#include "jpeg_image_decoder.h"

namespace {

using gfx::ImageDecoder;

// The stream borrows the vector's storage, so the bytes must outlive it and stay unresized. The
// caller drops the returned reference with unref().
gfx::MemoryStream *StreamOf(const std::vector<uint8_t> &bytes) {
  return gfx::MemoryStream::Create(bytes.data(), bytes.size(), gfx::MemoryStream::kBorrow);
}

// Registered decoder factories are global state, so TearDown clears them even when a test stops at
// a failed ASSERT.
class DecoderChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = gui_file_test::MakePhoto(0, 100, 50);
    ASSERT_FALSE(photo_.jpeg.empty());
  }
  void TearDown() override { gfx::ClearImageDecoderFactories(); }
  gui_file_test::Photo photo_;
};

// The format and the outcome are separate expectations: a decoder can be chosen by the first bytes
// and still fail on the rest.
struct ChoiceCase {
  const char *what;
  std::vector<uint8_t> bytes;
  ImageDecoder::Format format;
  bool decodes;
};

TEST_F(DecoderChoice, PngFirstThenJpegByItsMarkerThenPngThenBmp) {
  std::vector<uint8_t> noJfif = photo_.jpeg;
  noJfif[6] = 'X';  // "JFIF" becomes "XFIF": the marker is there, the header is not
  // Input that matches neither PNG nor the JPEG marker falls through to BMP, even when it is
  // empty, so the BMP decoder has to reject it.
  const ChoiceCase cases[] = {
      {"png", photo_.png, ImageDecoder::kPngFormat, true},
      {"jpeg", photo_.jpeg, ImageDecoder::kJpegFormat, true},
      {"bmp", photo_.bmp, ImageDecoder::kBmpFormat, true},
      {"jpeg without JFIF", noJfif, ImageDecoder::kJpegFormat, false},
      {"FF D8 FF alone", {0xFF, 0xD8, 0xFF}, ImageDecoder::kJpegFormat, false},
      {"text", gui_file_test::Bytes("no picture at all"), ImageDecoder::kBmpFormat, false},
      {"two bytes", {'B', 'M'}, ImageDecoder::kBmpFormat, false},
      {"empty", {}, ImageDecoder::kBmpFormat, false},
  };
  // The same table runs without and with registered factories, since both routes must give the
  // same choice.
  for (bool registered : {false, true}) {
    gfx::ClearImageDecoderFactories();
    if (registered) {
      ASSERT_EQ(gfx::RegisterDefaultImageDecoders(), EFI_SUCCESS);
    }
    for (const ChoiceCase &c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (registered ? " (kit factories)" : ""));
      gfx::MemoryStream *stream = StreamOf(c.bytes);
      ASSERT_NE(stream, nullptr);
      ImageDecoder *decoder = CreateImageDecoder(stream);
      ASSERT_NE(decoder, nullptr);
      EXPECT_EQ(decoder->GetFormat(), c.format);
      // Choosing must leave the stream at its start, because DecodeImageStream below reads the
      // same stream again.
      EXPECT_EQ(stream->getPosition(), 0u);
      delete decoder;
      gfx::Bitmap *bitmap = DecodeImageStream(stream);
      EXPECT_EQ(bitmap != nullptr, c.decodes);
      delete bitmap;
      stream->unref();
    }
  }
}

TEST_F(DecoderChoice, JpegDecodesThroughAPaddedBufferToTheFrameSize) {
  int w = 0, h = 0;
  std::vector<uint8_t> oracle = photo::DecodeOracle(photo_.jpeg, &w, &h);
  ASSERT_EQ(w, 100);
  ASSERT_EQ(h, 50);
  // 4:2:0 codes the picture in 16-pixel units, so 100 x 50 pads to 112 x 64; 4:4:4 uses 8-pixel
  // units and pads to 104 x 56.
  for (int sampling : {TJSAMP_420, TJSAMP_444}) {
    SCOPED_TRACE(sampling);
    std::vector<uint8_t> jpeg = photo::EncodeTj(photo_.rgb, 100, 50, sampling, 90);
    // Each sampling loses different colour detail, so the reference is decoded anew from the same
    // JPEG.
    oracle = photo::DecodeOracle(jpeg, &w, &h);
    gfx::MemoryStream *stream = StreamOf(jpeg);
    CJpegImageDecoder decoder;
    gfx::Bitmap bitmap;
    ASSERT_EQ(decoder.decode(stream, &bitmap, ImageDecoder::kDecodePixels), EFI_SUCCESS);
    stream->unref();
    ASSERT_EQ(bitmap.width(), 100);
    ASSERT_EQ(bitmap.height(), 50);
    EXPECT_TRUE(bitmap.isOpaque());
    int worst = 0;
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 100; ++x) {
        uint32_t p = bitmap.row(y)[x];
        const uint8_t *o = oracle.data() + (size_t(y) * 100 + x) * 4;  // blue, green, red, unused
        EXPECT_EQ(p >> 24, 0xFFu);
        // The bitmap pixel holds red in bits 16 to 23, while the reference stores blue first,
        // hence o[2] against the red byte.
        worst = std::max({worst, std::abs(int(p >> 16 & 0xFF) - o[2]), std::abs(int(p >> 8 & 0xFF) - o[1]),
                          std::abs(int(p & 0xFF) - o[0])});
      }
    }
    EXPECT_LE(worst, 4);
  }
}

TEST_F(DecoderChoice, JpegFramesBeyondTheBoundAreRefusedBeforeAnyBuffer) {
  std::vector<uint8_t> jpeg = photo_.jpeg;
  // The scan starts after the two-byte start marker and looks for the baseline frame header FF C0.
  // Length and precision fill offsets 2 to 4, so offsets 5 to 8 are height and width, both set to
  // 65535. The i + 9 bound keeps these writes inside the vector.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = 0xFF, jpeg[i + 6] = 0xFF, jpeg[i + 7] = 0xFF, jpeg[i + 8] = 0xFF;
      break;
    }
  }
  // Counted before the stream exists and compared after its unref, while decoder and bitmap are
  // still alive, so memory kept by either would show.
  const int64_t bytes = gfx_test::TestPool::Bytes();
  gfx::MemoryStream *stream = StreamOf(jpeg);
  CJpegImageDecoder decoder;
  gfx::Bitmap bitmap;
  EXPECT_EQ(decoder.decode(stream, &bitmap, ImageDecoder::kDecodePixels), EFI_UNSUPPORTED);
  EXPECT_TRUE(bitmap.drawsNothing());
  stream->unref();
  EXPECT_EQ(gfx_test::TestPool::Bytes(), bytes);
}

}  // namespace
