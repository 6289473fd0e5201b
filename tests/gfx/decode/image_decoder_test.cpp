// Streams and the decoder registry: memory and callback-backed file
// streams, factory order, sniffing and the rewinds between factories.
#include "image_decoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "bitmap.h"
#include "bmp_decoder.h"
#include "bmp_writer.h"
#include "png_decoder.h"
#include "stream.h"
#include "gfx/gfx_test_pool.h"

namespace {

using gfx::FileStream;
using gfx::FileStreamOps;
using gfx::ImageDecoder;
using gfx::MemoryStream;

// A file for FileStream: bytes with a position, read all-or-nothing the
// way the GUI file layer reads, with switches to make seeks fail.
struct FakeFile {
  // The test keeps ownership of this object and passes it as the context pointer, so it must
  // outlive the stream. closes and reads count callback calls, so a test can tell a second close
  // or a stray read.
  std::vector<uint8_t> bytes;
  int64_t position = 0;
  bool seekFails = false;
  int closes = 0;
  int reads = 0;
};

uint32_t FakeRead(void *context, void *buffer, uint32_t count) {
  FakeFile *file = static_cast<FakeFile *>(context);
  ++file->reads;
  // A request that goes past the end returns 0 and leaves the position alone, even if some bytes
  // remain. With 2 bytes left, asking for 8 yields nothing.
  if (file->position + count > int64_t(file->bytes.size())) return 0;
  memcpy(buffer, file->bytes.data() + file->position, count);
  file->position += count;
  return count;
}

bool FakeSeek(void *context, int64_t offset, int origin) {
  FakeFile *file = static_cast<FakeFile *>(context);
  if (file->seekFails) return false;
  // Origin 0 counts from the start, 1 from the current position and any other value from the end.
  // The target may equal the size, which is the end of the file. A refused seek does not move the
  // position.
  int64_t base = origin == 0 ? 0 : origin == 1 ? file->position : int64_t(file->bytes.size());
  if (base + offset < 0 || base + offset > int64_t(file->bytes.size())) return false;
  file->position = base + offset;
  return true;
}

// Only counts the call. Nothing is released, so the fake can still be inspected after the stream
// is gone.
void FakeClose(void *context) { ++static_cast<FakeFile *>(context)->closes; }

const FileStreamOps kFakeOps = {FakeRead, FakeSeek, FakeClose};

TEST(MemoryStreamTest, ReadsSkipsAndRewindsWithinItsBytes) {
  gfx_test::LeakCheck leaks;
  const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Both modes must read alike. They differ only in the base pointer, which is the caller's own
  // array when borrowed and another address when copied.
  for (auto ownership : {MemoryStream::kBorrow, MemoryStream::kCopy}) {
    MemoryStream *stream = MemoryStream::Create(data, sizeof(data), ownership);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getLength(), 10u);
    EXPECT_EQ(stream->getMemoryBase() == data, ownership == MemoryStream::kBorrow);
    uint8_t out[16] = {};
    EXPECT_EQ(stream->read(out, 3), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(stream->skip(4), 4u);
    // Three bytes read and four skipped leave the position at 7, so the next read finds 8, 9 and
    // 10 and returns 3 of the 16 bytes asked for.
    EXPECT_EQ(stream->getPosition(), 7u);
    // A read past the end is cut short there.
    EXPECT_EQ(stream->read(out, 16), 3u);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(stream->read(out, 1), 0u);
    EXPECT_EQ(stream->skip(1), 0u);
    EXPECT_TRUE(stream->rewind());
    EXPECT_EQ(stream->read(out, 1), 1u);
    EXPECT_EQ(out[0], 1);
    stream->unref();
  }
}

TEST(MemoryStreamTest, AdoptsPoolBuffersAndRefusesBadArguments) {
  gfx_test::LeakCheck leaks;
  // The buffer comes from the runtime allocator because an adopting stream takes over its release.
  // The test must not free it afterwards.
  uint8_t *buffer = static_cast<uint8_t *>(RuntimeAllocZeroed(32));
  MemoryStream *adopted = MemoryStream::Create(buffer, 32, MemoryStream::kAdopt);
  ASSERT_NE(adopted, nullptr);
  adopted->unref();  // frees the buffer; LeakCheck confirms
  // A null pointer is refused when the length says there are bytes behind it, but accepted with
  // length 0, which gives a valid stream that is at its end at once.
  EXPECT_EQ(MemoryStream::Create(nullptr, 4, MemoryStream::kBorrow), nullptr);
  MemoryStream *empty = MemoryStream::Create(nullptr, 0, MemoryStream::kCopy);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->read(nullptr, 1), 0u);
  empty->unref();
  uint8_t data[8] = {};
  // One allocation succeeds and the next fails, so Create has to give back the first one before it
  // returns null. LeakCheck covers that.
  gfx_test::TestPool::FailAfter(1);  // the stream, not the copy
  EXPECT_EQ(MemoryStream::Create(data, sizeof(data), MemoryStream::kCopy), nullptr);
  gfx_test::TestPool::AllowAll();
}

TEST(FileStreamTest, ReadsWithinTheLengthAndSkipsBySeeking) {
  gfx_test::LeakCheck leaks;
  FakeFile file;
  file.bytes = {10, 11, 12, 13, 14, 15};
  FileStream *stream = FileStream::Create(&kFakeOps, &file, file.bytes.size());
  ASSERT_NE(stream, nullptr);
  uint8_t out[8] = {};
  EXPECT_EQ(stream->read(out, 2), 2u);
  EXPECT_EQ(stream->skip(2), 2u);
  // Checks the position in the file itself: the skip has moved it on from 2 to 4 without another
  // read. Two bytes remain, and FakeRead would return 0 if the stream passed on the full request
  // for 8.
  EXPECT_EQ(file.position, 4);
  // The file reads all or nothing; the stream asks only for what is left.
  EXPECT_EQ(stream->read(out, 8), 2u);
  EXPECT_EQ(out[0], 14);
  EXPECT_EQ(stream->read(out, 1), 0u);
  EXPECT_TRUE(stream->rewind());
  EXPECT_EQ(stream->read(out, 1), 1u);
  EXPECT_EQ(out[0], 10);
  stream->unref();
  EXPECT_EQ(file.closes, 1);
}

TEST(FileStreamTest, AFailedRewindClosesTheFileOnce) {
  gfx_test::LeakCheck leaks;
  FakeFile file;
  file.bytes = {1, 2, 3};
  FileStream *stream = FileStream::Create(&kFakeOps, &file, 3);
  ASSERT_NE(stream, nullptr);
  // Set only after Create, so that the rewind is the call that fails.
  file.seekFails = true;
  EXPECT_FALSE(stream->rewind());
  EXPECT_EQ(file.closes, 1);
  EXPECT_FALSE(stream->isOpen());
  uint8_t out[1];
  EXPECT_EQ(stream->read(out, 1), 0u);
  // The count is taken before the last unref, so the checks below show that releasing a closed
  // stream neither reads from the file nor closes it again.
  int reads = file.reads;
  stream->unref();
  EXPECT_EQ(file.closes, 1);
  EXPECT_EQ(file.reads, reads);
}

TEST(FileStreamTest, CreationFailuresStillCloseTheFile) {
  FakeFile file;
  const FileStreamOps noSeek = {FakeRead, nullptr, FakeClose};
  EXPECT_EQ(FileStream::Create(&noSeek, &file, 0), nullptr);
  EXPECT_EQ(FileStream::Create(nullptr, &file, 0), nullptr);
  gfx_test::TestPool::FailAfter(0);
  EXPECT_EQ(FileStream::Create(&kFakeOps, &file, 0), nullptr);
  gfx_test::TestPool::AllowAll();
  // This is the total over the three attempts. With a null table there is no close function to
  // call.
  EXPECT_EQ(file.closes, 1);
}

std::vector<uint8_t> SmallBmp() {
  gfx_test::BmpFile file;
  file.width = 2;
  file.height = 1;
  // Bytes run blue, green, red, so 0, 0, 255 is red. The two 24-bit pixels take 6 bytes and the
  // row is padded to 8.
  file.pixels = {0, 0, 255, 0, 255, 0, 0, 0};  // red, green, padding
  return file.Build();
}

// A 1 x 1 opaque white PNG, written by libpng.
std::vector<uint8_t> OnePixelPng() {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = 1;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  const uint8_t pixel[4] = {255, 255, 255, 255};
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed. The second call writes the file and
  // sets size to the bytes used, to which the vector is then cut.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixel, 0, nullptr);
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixel, 0, nullptr));
  out.resize(size);
  return out;
}

// The factory list is global, so it is cleared before the default decoders are registered and
// again afterwards. Tests then neither inherit factories from each other nor leave some behind.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::ClearImageDecoderFactories();
    ASSERT_EQ(gfx::RegisterDefaultImageDecoders(), EFI_SUCCESS);
  }
  void TearDown() override { gfx::ClearImageDecoderFactories(); }
};

TEST_F(RegistryTest, PicksTheDecoderByTheFirstBytes) {
  gfx_test::LeakCheck leaks;
  std::vector<uint8_t> bmp = SmallBmp();
  std::vector<uint8_t> png = OnePixelPng();
  std::vector<uint8_t> bm = {'B', 'M'};  // a BMP wants more than two bytes
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
  struct {
    std::vector<uint8_t> *bytes;
    ImageDecoder::Format format;
  } cases[] = {{&bmp, ImageDecoder::kBmpFormat}, {&png, ImageDecoder::kPngFormat},
               {&bm, ImageDecoder::kUnknownFormat}, {&jpeg, ImageDecoder::kUnknownFormat}};
  for (auto &c : cases) {
    MemoryStream *stream = MemoryStream::Create(c.bytes->data(), c.bytes->size(), MemoryStream::kBorrow);
    ImageDecoder *decoder = gfx::FactoryCreateImageDecoder(stream);
    // A null decoder stands for the unknown format, so one comparison serves the accepted and the
    // refused inputs. Deleting the null pointer further down does nothing.
    EXPECT_EQ(decoder ? decoder->GetFormat() : ImageDecoder::kUnknownFormat, c.format);
    // The chosen decoder gets the stream from its first byte.
    EXPECT_EQ(stream->getPosition(), 0u);
    delete decoder;
    stream->unref();
  }
}

TEST_F(RegistryTest, DecodesFromAFileStream) {
  gfx_test::LeakCheck leaks;
  for (std::vector<uint8_t> bytes : {SmallBmp(), OnePixelPng()}) {
    // The file is local to one pass of the loop, and the stream calls back into it when released,
    // so unref has to come before the end of the body.
    FakeFile file;
    file.bytes = bytes;
    FileStream *stream = FileStream::Create(&kFakeOps, &file, bytes.size());
    gfx::Bitmap bitmap;
    ASSERT_EQ(gfx::DecodeImageStream(stream, &bitmap, ImageDecoder::kDecodePixels), EFI_SUCCESS);
    // The width tells the two images apart: the BMP is 2 pixels wide and the PNG 1.
    if (bitmap.width() == 2) {
      EXPECT_EQ(bitmap.getColor(0, 0), 0xFFFF0000u);
      EXPECT_EQ(bitmap.getColor(1, 0), 0xFF00FF00u);
    } else {
      ASSERT_EQ(bitmap.width(), 1);
      EXPECT_EQ(bitmap.getColor(0, 0), 0xFFFFFFFFu);
    }
    stream->unref();
  }
}

TEST_F(RegistryTest, ReportsStreamsNoDecoderTakes) {
  gfx_test::LeakCheck leaks;
  const uint8_t text[] = "hello, this is no image";
  MemoryStream *stream = MemoryStream::Create(text, sizeof(text), MemoryStream::kBorrow);
  gfx::Bitmap bitmap;
  EXPECT_EQ(gfx::DecodeImageStream(stream, &bitmap, ImageDecoder::kDecodePixels), EFI_UNSUPPORTED);
  // A null stream is a caller's error and has its own status, apart from data that no decoder
  // recognises.
  EXPECT_EQ(gfx::DecodeImageStream(nullptr, &bitmap, ImageDecoder::kDecodePixels), EFI_INVALID_PARAMETER);
  stream->unref();
}

// A stream that cannot rewind ends the search: the decoder would otherwise
// start in the middle of the data.
TEST_F(RegistryTest, AStreamThatCannotRewindGetsNoDecoder) {
  gfx_test::LeakCheck leaks;
  std::vector<uint8_t> bmp = SmallBmp();
  FakeFile file;
  file.bytes = bmp;
  FileStream *stream = FileStream::Create(&kFakeOps, &file, bmp.size());
  // The bytes are a valid BMP that would otherwise be recognised, so the null result below comes
  // from the failing seek alone.
  file.seekFails = true;
  EXPECT_EQ(gfx::FactoryCreateImageDecoder(stream), nullptr);
  stream->unref();
}

TEST(RegistryOrder, FactoriesAreAskedInListOrderAndListedOnce) {
  // The counters are static so that the lambdas can use them without a capture and still convert
  // to plain function pointers. Static values survive a repeated run of the test, hence the reset.
  static int calls[2];
  calls[0] = calls[1] = 0;
  gfx::ClearImageDecoderFactories();
  auto first = [](gfx::Stream *) -> ImageDecoder * { ++calls[0]; return nullptr; };
  auto second = [](gfx::Stream *s) -> ImageDecoder * { ++calls[1]; return gfx::BmpDecoderFactory(s); };
  ASSERT_EQ(gfx::RegisterImageDecoderFactory(first), EFI_SUCCESS);
  // Registering the same factory again reports success but must not add a second entry, which the
  // call count below checks.
  ASSERT_EQ(gfx::RegisterImageDecoderFactory(first), EFI_SUCCESS);
  ASSERT_EQ(gfx::RegisterImageDecoderFactory(second), EFI_SUCCESS);
  EXPECT_EQ(gfx::RegisterImageDecoderFactory(nullptr), EFI_INVALID_PARAMETER);
  std::vector<uint8_t> bmp = SmallBmp();
  MemoryStream *stream = MemoryStream::Create(bmp.data(), bmp.size(), MemoryStream::kBorrow);
  ImageDecoder *decoder = gfx::FactoryCreateImageDecoder(stream);
  ASSERT_NE(decoder, nullptr);
  // If the search began with second, it would get its decoder there and calls[0] would stay 0. If
  // first were listed twice, calls[0] would be 2.
  EXPECT_EQ(calls[0], 1);
  EXPECT_EQ(calls[1], 1);
  delete decoder;
  stream->unref();
  gfx::ClearImageDecoderFactories();
}

}  // namespace
