// The image loaders over every source with real pictures (a photograph of
// a Debian package as PNG, baseline JPEG and BMP) on the simulated volumes,
// the board's image volume and its platform image protocol, and with
// hostile files: each failure gives the placeholder and caches nothing.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board_images.h"
#include "gui_toolkit/file/storage_fixture.h"
#include "image_caches.h"
#include "png_decoder.h"

namespace {

using gui_file_test::Bytes;
using gui_file_test::Photo;

// The file GUIDs differ only in their last byte, so a lookup must compare the whole GUID to tell
// them apart.
const EFI_GUID kJpegFile = EFI_GUID_INIT(0x51A0C8E2, 0x7D13, 0x4F6B, 0xA2, 0x9C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01);
const EFI_GUID kPngFile = EFI_GUID_INIT(0x51A0C8E2, 0x7D13, 0x4F6B, 0xA2, 0x9C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02);
const EFI_GUID kCutFile = EFI_GUID_INIT(0x51A0C8E2, 0x7D13, 0x4F6B, 0xA2, 0x9C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x03);
const EFI_GUID kMissingFile = EFI_GUID_INIT(0x51A0C8E2, 0x7D13, 0x4F6B, 0xA2, 0x9C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x04);
const EFI_GUID kMagicFile = EFI_GUID_INIT(0x51A0C8E2, 0x7D13, 0x4F6B, 0xA2, 0x9C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x05);
const EFI_GUID kHugeFile = EFI_GUID_INIT(0x51A0C8E2, 0x7D13, 0x4F6B, 0xA2, 0x9C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x06);
const EFI_GUID kOtherPackage = EFI_GUID_INIT(0x0B1E7F00, 0x2222, 0x4333, 0x84, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA);

// size must not exceed the number of bytes, as the range is not checked.
std::vector<uint8_t> Cut(const std::vector<uint8_t> &bytes, size_t size) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// A PNG whose header claims width x height (its CRC made right again).
std::vector<uint8_t> PngClaiming(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  // In a PNG the width stands at byte 16 and the height at byte 20, both high byte first.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = uint8_t(width >> (24 - 8 * i));
    png[20 + i] = uint8_t(height >> (24 - 8 * i));
  }
  // The CRC covers the 4 bytes of the chunk type and the 13 of the header, and is stored right
  // behind them at 29. With a matching CRC the file can't be refused for its checksum, so the
  // claimed size itself is put to the test.
  uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

// A JPEG whose frame header claims width x height.
std::vector<uint8_t> JpegClaiming(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  // Starts behind the two-byte start marker and looks for FF C0, the baseline frame header. After
  // the marker come two length bytes and one of precision, so the height is at +5 and the width at
  // +7. Without such a header the bytes come back unchanged.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
      break;
    }
  }
  return jpeg;
}

// The JPEG without its JFIF APP0 segment.
std::vector<uint8_t> WithoutJfif(const std::vector<uint8_t> &jpeg) {
  EXPECT_EQ(jpeg[3], 0xE0);
  // The segment's length counts its own two bytes but not the marker. A length of 16 puts the rest
  // at 20: 2 bytes of start marker, 2 of segment marker and 16 of segment.
  size_t length = size_t(jpeg[4]) << 8 | jpeg[5];
  const size_t rest = 4 + length;
  std::vector<uint8_t> out(2 + jpeg.size() - rest);
  out[0] = jpeg[0];
  out[1] = jpeg[1];
  std::copy(jpeg.begin() + static_cast<std::ptrdiff_t>(rest), jpeg.end(), out.begin() + 2);
  return out;
}

// A BMP whose header claims width x height.
std::vector<uint8_t> BmpClaiming(std::vector<uint8_t> bmp, int32_t width, int32_t height) {
  // Width and height are signed and little-endian in the file, so they can be copied as they lie
  // in memory on a little-endian host. The pixel data stays as it was.
  memcpy(bmp.data() + 18, &width, 4);
  memcpy(bmp.data() + 22, &height, 4);
  return bmp;
}

// Entries in the three image caches: by file name, by package and id, and by GUID key. Comparing
// two snapshots shows whether a load stored anything.
struct Counts {
  UINTN name = 0, id = 0, key = 0;
  bool operator==(const Counts &o) const { return name == o.name && id == o.id && key == o.key; }
};
Counts CacheCounts() {
  Counts c;
  GetImageCacheCounts(&c.name, &c.id, &c.key);
  return c;
}

// Largest channel difference between a bitmap and RGB pixels.
int MaxDifference(const gfx::Bitmap *bitmap, const std::vector<uint8_t> &rgb) {
  int worst = 0;
  for (int y = 0; y < bitmap->height(); ++y) {
    for (int x = 0; x < bitmap->width(); ++x) {
      gfx::Color c = bitmap->getColor(x, y);
      const uint8_t *p = rgb.data() + (size_t(y) * bitmap->width() + x) * 3;
      worst = std::max({worst, std::abs(int(gfx::ColorGetR(c)) - p[0]), std::abs(int(gfx::ColorGetG(c)) - p[1]),
                        std::abs(int(gfx::ColorGetB(c)) - p[2])});
    }
  }
  return worst;
}

// Starts with the decoders registered and three photographs of different sizes, so that a width is
// enough to tell which picture was loaded. Tests add the image sources they need themselves.
class ImageTest : public gui_file_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(gfx::RegisterDefaultImageDecoders(), EFI_SUCCESS);
    photo_ = gui_file_test::MakePhoto(0, 100, 50);
    other_ = gui_file_test::MakePhoto(1, 64, 48);
    mark_ = gui_file_test::MakePhoto(2, 24, 24);
    ASSERT_FALSE(photo_.png.empty() || photo_.jpeg.empty() || other_.jpeg.empty() || mark_.png.empty())
        << "the photographs of lomiri-wallpapers-16.04 are needed";
  }

  // The stick with the pictures and the hostile files; with the placeholder file unless told otherwise.
  void AddStick(bool withPlaceholder = true) {
    // The damaged files are built from good ones, with one thing wrong in most: cut short, a false
    // size or a wrong signature byte. 100000 x 100000 pixels would take 40 GB at four bytes each,
    // so a loader must refuse the size before it allocates.
    std::vector<gui_file_test::FatFile> files = {
        {"photo.png", photo_.png},
        {"photo.jpg", photo_.jpeg},
        {"photo.bmp", photo_.bmp},
        {"pictures/other photo.jpg", other_.jpeg},
        {"cut.png", Cut(photo_.png, photo_.png.size() / 2)},
        {"cut.jpg", Cut(photo_.jpeg, 200)},
        {"cut.bmp", Cut(photo_.bmp, 100)},
        {"huge.png", PngClaiming(photo_.png, 100000, 100000)},
        {"huge.jpg", JpegClaiming(photo_.jpeg, 65535, 65535)},
        {"huge.bmp", BmpClaiming(photo_.bmp, 60000, 60000)},
        {"negative.bmp", BmpClaiming(photo_.bmp, -100, 50)},
        {"magic.png", [&] { auto b = photo_.png; b[1] = 'Q'; return b; }()},
        {"magic.jpg", [&] { auto b = photo_.jpeg; b[2] = 0x00; return b; }()},
        {"exif.jpg", WithoutJfif(photo_.jpeg)},
        {"empty.png", {}},
        {"text.png", Bytes("this is not a picture")},
    };
    // The placeholder's picture is 24 pixels wide, unlike the other photographs, so a test can
    // recognise it.
    if (withPlaceholder) files.push_back({"invalid.png", mark_.png});
    AddFat(HostDriveKind::UsbStick, "stick.img", 32, "IMAGES", files);
  }

  void AddImageVolume() {
    BoardImageSet set;
    // Some files have a name and some have none, while the tests look them up by GUID alone.
    set.volumeFiles = {{kJpegFile, u"PhotoJpeg", photo_.jpeg},
                       {kPngFile, u"", photo_.png},
                       {kCutFile, u"Cut", Cut(photo_.jpeg, 300)},
                       {kMagicFile, u"", [&] { auto b = photo_.png; b[0] = 0; return b; }()},
                       {kHugeFile, u"", PngClaiming(photo_.png, 70000, 70000)}};
    ASSERT_NE(BoardSimAddImageVolume(set), nullptr);
  }

  void AddPlatformImages() {
    // Id 1838 is present in two packages with different pictures, to show that the package is part
    // of the lookup. Ids from 2500 on hold bad data.
    BoardImageSet set;
    set.platformImages = {{BOARD_WIDGET_IMAGE_PACKAGE_GUID, 1838, photo_.png},
                          {kOtherPackage, 1838, other_.jpeg},
                          {BOARD_WIDGET_IMAGE_PACKAGE_GUID, 2385, photo_.jpeg},
                          {BOARD_WIDGET_IMAGE_PACKAGE_GUID, 2414, other_.jpeg},
                          {BOARD_WIDGET_IMAGE_PACKAGE_GUID, 2415, photo_.bmp},
                          {BOARD_WIDGET_IMAGE_PACKAGE_GUID, 2384, other_.bmp},
                          {BOARD_WIDGET_IMAGE_PACKAGE_GUID, 2500, Cut(photo_.png, 60)},
                          {BOARD_WIDGET_IMAGE_PACKAGE_GUID, 2501, JpegClaiming(photo_.jpeg, 60000, 60000)},
                          {BOARD_WIDGET_IMAGE_PACKAGE_GUID, 2502, BmpClaiming(photo_.bmp, 70000, 3)},
                          {BOARD_WIDGET_IMAGE_PACKAGE_GUID, 2503, Bytes("GIF89a, not ours")},
                          {BOARD_WIDGET_IMAGE_PACKAGE_GUID, 2504, {}}};  // found, but no bytes
    ASSERT_NE(BoardSimInstallPlatformImages(set), nullptr);
    // Drops calls recorded during installation, so a test counts its own.
    BoardSimClearPlatformImageCalls();
  }

  Photo photo_, other_, mark_;
};

// PNG and BMP are lossless and must match exactly; JPEG is given a tolerance of 12 per channel.
struct PictureCase {
  const char *name;
  const Photo *photo;
  int tolerance;  // largest channel difference from the photograph
};

TEST_F(ImageTest, FilesDecodeOnceAndComeFromTheNameCache) {
  AddStick();
  IMAGE_PLACEHOLDER *holder = GetPlaceholderImage();
  ASSERT_EQ(holder->Status, EFI_SUCCESS);
  const PictureCase cases[] = {
      {"file://photo.png", &photo_, 0},
      {"file://photo.bmp", &photo_, 0},
      {"file://photo.jpg", &photo_, 12},
      {"FILE://IMAGES\\photo.jpg", &photo_, 12},  // not a device name: searched as a path, and not found
      {"file://pictures\\other photo.jpg", &other_, 12},
      {"file://fs0:\\pictures\\Other Photo.JPG", &other_, 12},
  };
  Counts before = CacheCounts();
  for (const PictureCase &c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Bitmap *bitmap = LoadImageByName(holder, c.name);
    // Skips the seven characters of the scheme to find the one case that is expected to fail.
    if (strncmp(c.name + 7, "IMAGES", 6) == 0) {
      EXPECT_EQ(bitmap, holder->Bitmap);
      continue;
    }
    ASSERT_NE(bitmap, holder->Bitmap);
    ASSERT_EQ(bitmap->width(), c.photo->width);
    ASSERT_EQ(bitmap->height(), c.photo->height);
    EXPECT_LE(MaxDifference(bitmap, c.photo->rgb), c.tolerance);
    // Opacity is demanded of the JPEG results alone, the cases with a tolerance.
    EXPECT_TRUE(bitmap->isOpaque() || c.tolerance == 0);
    // The same pointer again, and the count below rises by one for both loads, so the second came
    // from the cache.
    EXPECT_EQ(LoadImageByName(nullptr, c.name), bitmap);
    // The cache goes by the name as given: the two spellings that lead to the other photograph add
    // an entry each.
    ++before.name;
    EXPECT_EQ(CacheCounts(), before);
  }
}

TEST_F(ImageTest, HostileFilesGiveThePlaceholderAndCacheNothing) {
  AddStick();
  IMAGE_PLACEHOLDER *holder = GetPlaceholderImage();
  ASSERT_EQ(holder->Bitmap->width(), 24);
  // Besides the damaged files, the list has a missing file, a folder, a name without the scheme
  // although that file exists, an empty name and null.
  const char *names[] = {"file://missing.png", "file://cut.png",    "file://cut.jpg",    "file://cut.bmp",
                         "file://huge.png",    "file://huge.jpg",   "file://huge.bmp",   "file://negative.bmp",
                         "file://magic.png",   "file://magic.jpg",  "file://exif.jpg",   "file://empty.png",
                         "file://text.png",    "file://pictures",   "photo.png",         "",
                         nullptr};
  const Counts before = CacheCounts();
  for (const char *name : names) {
    SCOPED_TRACE(name ? name : "null");
    EXPECT_EQ(LoadImageByName(holder, name), holder->Bitmap);
    // Asked twice, since a failure that had been remembered would show at the second call.
    EXPECT_EQ(LoadImageByName(holder, name), holder->Bitmap);
    EXPECT_EQ(CacheCounts(), before);
  }
  // The scheme and the extension come on top of IMAGE_NAME_MAX characters, so the whole name is 11
  // over that number.
  const std::string tooLong = "file://" + std::string(IMAGE_NAME_MAX, 'a') + ".png";
  EXPECT_EQ(LoadImageByName(holder, tooLong.c_str()), holder->Bitmap);
  EXPECT_EQ(CacheCounts(), before);
}

// The name fails first and is then found on a folder volume added in between, which works because
// the failure left no cache entry.
TEST_F(ImageTest, AFailedNameIsTriedAgainNextTime) {
  AddStick();
  IMAGE_PLACEHOLDER *holder = GetPlaceholderImage();
  EXPECT_EQ(LoadImageByName(holder, "file://later.png"), holder->Bitmap);
  AddFolder("later", {{"later.png", other_.png}});
  gfx::Bitmap *bitmap = LoadImageByName(holder, "file://later.png");
  ASSERT_NE(bitmap, holder->Bitmap);
  EXPECT_EQ(bitmap->width(), other_.width);
}

// Without invalid.png the status reports the error, yet the bitmap is still usable: a 16 x 16
// picture instead of the 24 x 24 file. A null holder leads to the same bitmap, and asking again
// gives the same record.
TEST_F(ImageTest, WithoutThePlaceholderFileADrawnStandInIsGiven) {
  AddStick(false);
  IMAGE_PLACEHOLDER *holder = GetPlaceholderImage();
  EXPECT_TRUE(EFI_ERROR(holder->Status));
  ASSERT_NE(holder->Bitmap, nullptr);
  EXPECT_EQ(holder->Bitmap->width(), 16);
  EXPECT_EQ(holder->Bitmap->height(), 16);
  EXPECT_FALSE(holder->Bitmap->drawsNothing());
  EXPECT_EQ(LoadImageByName(nullptr, "file://missing.png"), holder->Bitmap);
  EXPECT_EQ(GetPlaceholderImage(), holder);
}

// With id 0 the GUID names a file in the firmware volume, and the result is kept in the key cache,
// not in the id cache.
TEST_F(ImageTest, FirmwareVolumeFilesByGuidWithIdZero) {
  AddStick();
  AddImageVolume();
  IMAGE_PLACEHOLDER *holder = GetPlaceholderImage();
  Counts before = CacheCounts();
  gfx::Bitmap *jpeg = LoadImageByGuidAndId(holder, &kJpegFile, 1, 0);
  ASSERT_NE(jpeg, holder->Bitmap);
  EXPECT_EQ(jpeg->width(), 100);
  EXPECT_EQ(jpeg->height(), 50);
  EXPECT_LE(MaxDifference(jpeg, photo_.rgb), 12);
  gfx::Bitmap *png = LoadImageByGuidAndId(holder, &kPngFile, 1, 0);
  ASSERT_NE(png, holder->Bitmap);
  EXPECT_EQ(MaxDifference(png, photo_.rgb), 0);
  EXPECT_EQ(LoadImageByGuidAndId(holder, &kJpegFile, 1, 0), jpeg);
  // Two new entries for three loads, as the repeated JPEG came from the cache.
  before.key += 2;
  EXPECT_EQ(CacheCounts(), before);
  EXPECT_EQ(LoadImageByGuidAndId(holder, &kCutFile, 1, 0), holder->Bitmap);
  EXPECT_EQ(LoadImageByGuidAndId(holder, &kMagicFile, 1, 0), holder->Bitmap);
  EXPECT_EQ(LoadImageByGuidAndId(holder, &kHugeFile, 1, 0), holder->Bitmap);
  EXPECT_EQ(LoadImageByGuidAndId(holder, &kMissingFile, 1, 0), holder->Bitmap);
  EXPECT_EQ(LoadImageByGuidAndId(holder, nullptr, 1, 0), holder->Bitmap);
  EXPECT_EQ(CacheCounts(), before);

  // A memory image stored later under the file's GUID replaces it.
  std::vector<uint32_t> pixels(8 * 4, 0xFF112233u);
  // The key is the GUID under which the JPEG is already cached, so the entry is replaced and the
  // count stays the same. The next load by that GUID gives the memory image and not the file.
  gfx::Bitmap *memory = LoadImageFromMemory(holder, pixels.data(), pixels.size() * 4, 8, 4, &kJpegFile);
  ASSERT_NE(memory, holder->Bitmap);
  EXPECT_EQ(LoadImageByGuidAndId(holder, &kJpegFile, 1, 0), memory);
  EXPECT_EQ(CacheCounts(), before);
}

// The member and index are those the simulated protocol is expected to record for the call.
struct PlatformCase {
  const EFI_GUID *package;
  UINT16 id;
  const Photo *photo;  // null: the placeholder
  unsigned member;
  UINTN index;
};

TEST_F(ImageTest, PlatformImagesByPackageAndId) {
  AddStick();
  AddPlatformImages();
  IMAGE_PLACEHOLDER *holder = GetPlaceholderImage();
  const EFI_GUID &widgets = BOARD_WIDGET_IMAGE_PACKAGE_GUID;
  // The id alone decides the member called: the other package's 2385 also goes to member 19,
  // though it has no such image. For member 19 the index is the distance from 2385, modulo 30:
  // 2414 gives 29, 2415 starts again at 0, and 2444 gives 59 - 30 = 29. 2384, just below the
  // range, goes to member 17.
  const PlatformCase cases[] = {
      {&widgets, 1838, &photo_, 17, 0},       {&kOtherPackage, 1838, &other_, 17, 0},
      {&widgets, 2385, &photo_, 19, 0},       {&widgets, 2414, &other_, 19, 29},
      {&widgets, 2415, &photo_, 19, 0},       {&widgets, 2384, &other_, 17, 0},
      {&widgets, 2500, nullptr, 17, 0},       {&widgets, 2501, nullptr, 17, 0},
      {&widgets, 2502, nullptr, 17, 0},       {&widgets, 2503, nullptr, 17, 0},
      {&widgets, 2504, nullptr, 17, 0},
      {&widgets, 2444, nullptr, 19, 29},
      {&widgets, 7, nullptr, 17, 0},          {&kOtherPackage, 2385, nullptr, 19, 0},
  };
  Counts counts = CacheCounts();
  for (const PlatformCase &c : cases) {
    SCOPED_TRACE(c.id);
    BoardSimClearPlatformImageCalls();
    gfx::Bitmap *bitmap = LoadImageByGuidAndId(holder, c.package, 1, c.id);
    // One call even for an image that fails: the loader does not go on to try another member.
    ASSERT_EQ(BoardSimPlatformImageCalls().size(), 1u);
    const BoardPlatformImageCall &call = BoardSimPlatformImageCalls()[0];
    EXPECT_EQ(call.member, c.member);
    EXPECT_EQ(call.id, c.id);
    if (c.member == 19) {
      EXPECT_EQ(call.kind, 28u);
      EXPECT_EQ(call.index, c.index);
    }
    if (c.photo == nullptr) {
      EXPECT_EQ(bitmap, holder->Bitmap);
      // Neither a missing image nor bad data may leave an entry, or a later request would be
      // answered from it.
      EXPECT_EQ(CacheCounts(), counts);
      continue;
    }
    ASSERT_NE(bitmap, holder->Bitmap);
    EXPECT_EQ(bitmap->width(), c.photo->width);
    ++counts.id;
    EXPECT_EQ(CacheCounts(), counts);
    BoardSimClearPlatformImageCalls();
    EXPECT_EQ(LoadImageByGuidAndId(holder, c.package, 1, c.id), bitmap);
    EXPECT_TRUE(BoardSimPlatformImageCalls().empty());  // served from the cache
  }
  // The two packages' images with id 1838 are two entries.
  EXPECT_NE(LoadImageByGuidAndId(holder, &widgets, 1, 1838), LoadImageByGuidAndId(holder, &kOtherPackage, 1, 1838));
}

// The stick provides a placeholder file but no platform images are installed, so the lookup by id
// has nothing to ask.
TEST_F(ImageTest, WithoutThePlatformProtocolIdsGiveThePlaceholder) {
  AddStick();
  IMAGE_PLACEHOLDER *holder = GetPlaceholderImage();
  const Counts before = CacheCounts();
  EXPECT_EQ(LoadImageByGuidAndId(holder, &BOARD_WIDGET_IMAGE_PACKAGE_GUID, 1, 1838), holder->Bitmap);
  EXPECT_EQ(CacheCounts(), before);
}

TEST_F(ImageTest, MemoryImagesAreCopiedPremultipliedAndReplacedByKey) {
  AddStick();
  IMAGE_PLACEHOLDER *holder = GetPlaceholderImage();
  const EFI_GUID key = EFI_GUID_INIT(0x96FD60F3, 0x0BC8, 0x4A11, 0x84, 0x1E, 0x2E, 0xB1, 0xCB, 0x5B, 0xA5, 0xA3);
  std::vector<uint32_t> pixels(6 * 3);
  // Opaque and half-transparent pixels alternate, and red grows by 10 a pixel, up to 170 for the
  // last, which still fits its byte. Pixel 17 is 0x80AA4020.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 2 ? 0x80u : 0xFFu) << 24 | uint32_t(i * 10) << 16 | 0x4020;
  gfx::Bitmap *first = LoadImageFromMemory(holder, pixels.data(), pixels.size() * 4, 6, 3, &key);
  ASSERT_NE(first, holder->Bitmap);
  ASSERT_EQ(first->width(), 6);
  EXPECT_FALSE(first->isOpaque());
  // The source has straight alpha and the bitmap premultiplied alpha, so half-transparent pixels
  // are stored with smaller colour values.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(first->row(y)[x], gfx::PremultiplyColor(pixels[y * 6 + x]));
  const Counts counts = CacheCounts();

  // The same pixels under the same key still give a new bitmap. The old one has to stay readable,
  // since a view may be showing it.
  gfx::Bitmap *second = LoadImageFromMemory(holder, pixels.data(), pixels.size() * 4, 6, 3, &key);
  ASSERT_NE(second, first);
  EXPECT_EQ(first->width(), 6);  // still valid for the view that showed it
  // Row 2, column 5 is pixel 2 * 6 + 5 = 17, the last one, so the old bitmap is checked to its
  // end.
  EXPECT_EQ(first->row(2)[5], gfx::PremultiplyColor(pixels[17]));
  gfx::Bitmap *third = LoadImageFromMemory(holder, pixels.data(), pixels.size() * 4, 6, 3, &key);
  EXPECT_NE(third, second);
  EXPECT_EQ(second->row(0)[0], gfx::PremultiplyColor(pixels[0]));
  EXPECT_EQ(CacheCounts(), counts);

  // The key field only tells whether a key is passed; the call itself uses otherKey in its place.
  struct Refused {
    const void *pixels;
    UINTN size;
    INT32 width, height;
    const EFI_GUID *key;
  };
  // The two cases with the largest possible size can't fail for too few bytes. 0x7FFFFFFF squared
  // times 4 is just under 2 to the 64th, so it overflows 32 bits yet passes a 64-bit comparison
  // with that size; the dimensions need a limit of their own.
  const Refused refused[] = {
      {nullptr, pixels.size() * 4, 6, 3, &key},   {pixels.data(), 0, 6, 3, &key},
      {pixels.data(), pixels.size() * 4 - 1, 6, 3, &key},  // shorter than the rows
      {pixels.data(), pixels.size() * 4, 0, 3, &key},      {pixels.data(), pixels.size() * 4, -6, 3, &key},
      {pixels.data(), ~UINTN(0), 0x7FFFFFFF, 0x7FFFFFFF, &key},
      {pixels.data(), ~UINTN(0), 20000, 2, &key},          {pixels.data(), pixels.size() * 4, 6, 3, nullptr},
  };
  // A key not yet in the cache: an image stored by mistake would raise the count, whereas under
  // the first key it would replace an entry and go unnoticed.
  const EFI_GUID otherKey = EFI_GUID_INIT(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
  for (const Refused &r : refused) {
    EXPECT_EQ(LoadImageFromMemory(holder, r.pixels, r.size, r.width, r.height, r.key ? &otherKey : nullptr),
              holder->Bitmap);
    EXPECT_EQ(CacheCounts(), counts);
  }
}

}  // namespace
