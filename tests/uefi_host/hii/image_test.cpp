// Images of image packages by id: every supported block kind decodes to the
// right pixels, new and replaced images, and drawing them.
#include "hii_fixture.h"
#include "uefi/protocols/hii_image.h"

namespace {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

bool Same(const Pixel &a, const Pixel &b) {
  // Unlike the comparison in the font tests, this one includes the Reserved byte.
  return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red && a.Reserved == b.Reserved;
}

// Ids: 1 24-bit 2x1, 2 1-bit 3x2, 3 4-bit 3x1, 4 8-bit-trans 2x1, 5 duplicate
// of 1, 6-7 skipped, 8 PNG. Palette 1: black, white; palette 2: eight reds.
Bytes ImagePackage() {
  Bytes blocks;
  // Width and height are 16-bit little-endian values, here 2 and 1, followed by three bytes a
  // pixel in blue, green, red order.
  blocks.insert(blocks.end(), {EFI_HII_IIBT_IMAGE_24BIT, 2, 0, 1, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
  // The byte after the type is the palette number. Each row starts on a new byte, highest bit
  // first: 0xA0 gives 101 and 0x40 gives 010 for the three pixels.
  blocks.insert(blocks.end(), {EFI_HII_IIBT_IMAGE_1BIT, 1, 3, 0, 2, 0, 0xA0, 0x40});
  // Two pixels a byte, high nibble first: 0x12 and 0x70 give indexes 1, 2 and 7, and the last
  // nibble is padding.
  blocks.insert(blocks.end(), {EFI_HII_IIBT_IMAGE_4BIT, 2, 3, 0, 1, 0, 0x12, 0x70});
  blocks.insert(blocks.end(), {EFI_HII_IIBT_IMAGE_8BIT_TRANS, 2, 2, 0, 1, 0, 0x00, 0x05});
  blocks.insert(blocks.end(), {EFI_HII_IIBT_DUPLICATE, 1, 0});
  // Uses up ids 6 and 7 without defining them, so the next block gets id 8.
  blocks.insert(blocks.end(), {EFI_HII_IIBT_SKIP1, 2});
  blocks.insert(blocks.end(), {EFI_HII_IIBT_IMAGE_PNG, 3, 0, 0, 0, 0x89, 'P', 'N'});
  blocks.push_back(EFI_HII_IIBT_END);
  Bytes palette;
  Append16(&palette, 2);
  // The palette size is in bytes: two colours of three bytes. The second palette likewise has 8 *
  // 3 = 24.
  Append16(&palette, 6);
  palette.insert(palette.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});
  Append16(&palette, 24);
  // Index i has red i * 16, so 5 gives 80 and 7 gives 112.
  for (uint8_t i = 0; i < 8; ++i) palette.insert(palette.end(), {0, 0, static_cast<uint8_t>(i * 16)});
  Bytes body;
  // Both offsets count from the package start, including the 4-byte header that MakePackage puts
  // in front: 4 + 4 + 4 = 12 for the blocks, and the palettes directly after them.
  Append32(&body, 12);
  Append32(&body, static_cast<uint32_t>(12 + blocks.size()));
  body.insert(body.end(), blocks.begin(), blocks.end());
  body.insert(body.end(), palette.begin(), palette.end());
  return MakePackage(EFI_HII_PACKAGE_IMAGES, body);
}

// Gives its tests a database holding one list with the package above, so the ids they use are
// those of ImagePackage.
class ImageTest : public HiiFixture {
 protected:
  void SetUp() override {
    HiiFixture::SetUp();
    image = HostHiiImage();
    list = Add(MakeList(TestGuid(1), {ImagePackage()}));
  }
  // The pixels of an image id; the status through `status`.
  std::vector<Pixel> Pixels(EFI_IMAGE_ID id, EFI_STATUS *status, EFI_IMAGE_INPUT *meta = nullptr) {
    // The pixels are copied before the pool bitmap is freed. Through meta, use only the flags and
    // size: its Bitmap pointer refers to the freed memory. On failure the result is empty and meta
    // is unchanged.
    EFI_IMAGE_INPUT in = {};
    *status = image->GetImage(image, list, id, &in);
    std::vector<Pixel> out;
    if (*status == EFI_SUCCESS) {
      out.assign(in.Bitmap, in.Bitmap + in.Width * in.Height);
      gBS->FreePool(in.Bitmap);
      if (meta != nullptr) *meta = in;
    }
    return out;
  }
  EFI_HII_IMAGE_PROTOCOL *image = nullptr;
  EFI_HII_HANDLE list = nullptr;
};

TEST_F(ImageTest, EveryBlockKindDecodes) {
  const Pixel k = {0, 0, 0, 0}, w = {0xFF, 0xFF, 0xFF, 0};
  struct Case {
    EFI_IMAGE_ID id;
    EFI_STATUS status;
    std::vector<Pixel> pixels;
  };
  const Case cases[] = {
      {1, EFI_SUCCESS, {{1, 2, 3, 0}, {4, 5, 6, 0}}},
      {2, EFI_SUCCESS, {w, k, w, k, w, k}},                          // rows 101, 010
      {3, EFI_SUCCESS, {{0, 0, 16, 0}, {0, 0, 32, 0}, {0, 0, 112, 0}}},  // nibbles 1, 2, 7
      {4, EFI_SUCCESS, {{0, 0, 0, 0}, {0, 0, 80, 0}}},               // index 0 transparent
      {5, EFI_SUCCESS, {{1, 2, 3, 0}, {4, 5, 6, 0}}},                // duplicate of 1
      {6, EFI_NOT_FOUND, {}},
      {7, EFI_NOT_FOUND, {}},
      {8, EFI_UNSUPPORTED, {}},
      {9, EFI_NOT_FOUND, {}},
  };
  for (const Case &c : cases) {
    EFI_STATUS status;
    std::vector<Pixel> pixels = Pixels(c.id, &status);
    EXPECT_EQ(status, c.status) << c.id;
    // Stops before the loop, which indexes both vectors by the same count.
    ASSERT_EQ(pixels.size(), c.pixels.size()) << c.id;
    for (size_t i = 0; i < pixels.size(); ++i) EXPECT_TRUE(Same(pixels[i], c.pixels[i])) << c.id << " pixel " << i;
  }
  EFI_STATUS status;
  EFI_IMAGE_INPUT meta = {};
  Pixels(4, &status, &meta);
  EXPECT_EQ(meta.Flags, EFI_IMAGE_TRANSPARENT);
  EXPECT_EQ(image->GetImage(image, list, 0, &meta), EFI_INVALID_PARAMETER);
  // The address of a local variable stands in for a handle the database never gave out.
  EXPECT_EQ(image->GetImage(image, reinterpret_cast<EFI_HII_HANDLE>(&meta), 1, &meta), EFI_NOT_FOUND);
}

TEST_F(ImageTest, NewAndSetImageKeepTheOtherIds) {
  Pixel pixels[2] = {{9, 8, 7, 0}, {6, 5, 4, 0}};
  // Flags 0, width 2, height 1.
  EFI_IMAGE_INPUT in = {0, 2, 1, pixels};
  EFI_IMAGE_ID id = 0;
  ASSERT_EQ(image->NewImage(image, list, &id, &in), EFI_SUCCESS);
  // The next id after the PNG block's 8.
  EXPECT_EQ(id, 9);
  EFI_STATUS status;
  EXPECT_TRUE(Same(Pixels(9, &status)[1], pixels[1]));
  // The new block lengthens the block area in front of the palettes, so this lookup fails if the
  // palette offset is not moved along.
  EXPECT_TRUE(Same(Pixels(2, &status)[0], Pixel{0xFF, 0xFF, 0xFF, 0}));  // palette still found

  // Replacing the duplicate changes it alone.
  ASSERT_EQ(image->SetImage(image, list, 5, &in), EFI_SUCCESS);
  EXPECT_TRUE(Same(Pixels(5, &status)[0], pixels[0]));
  EXPECT_TRUE(Same(Pixels(1, &status)[0], Pixel{1, 2, 3, 0}));
  // A skipped id has no image to replace.
  EXPECT_EQ(image->SetImage(image, list, 6, &in), EFI_NOT_FOUND);
  EXPECT_EQ(image->NewImage(image, list, nullptr, &in), EFI_INVALID_PARAMETER);

  // A list without images gets an image package on the first new image.
  EFI_HII_HANDLE bare = Add(MakeList(TestGuid(2), {MakeStringPackage("en-US", {})}));
  ASSERT_EQ(image->NewImage(image, bare, &id, &in), EFI_SUCCESS);
  EXPECT_EQ(id, 1);
}

TEST_F(ImageTest, DrawingHonoursTransparencyAndClips) {
  const Pixel old = {0x11, 0x11, 0x11, 0};
  std::vector<Pixel> target(3 * 2, old);
  EFI_IMAGE_OUTPUT out = {3, 2, {target.data()}};
  EFI_IMAGE_OUTPUT *blt = &out;
  // Image 4 is transparent by its own flag: its first pixel leaves the output.
  ASSERT_EQ(image->DrawImageId(image, EFI_HII_DRAW_FLAG_DEFAULT, list, 4, &blt, 1, 1), EFI_SUCCESS);
  // Drawn at (1, 1), the image covers target[1 * 3 + 1] and target[5]; index 0 is transparent, so
  // the first of them keeps its colour.
  EXPECT_TRUE(Same(target[4], old));
  EXPECT_TRUE(Same(target[5], Pixel{0, 0, 80, 0}));
  EXPECT_TRUE(Same(target[0], old));
  // Forced opaque, and clipped at the right edge.
  ASSERT_EQ(image->DrawImageId(image, EFI_HII_DRAW_FLAG_FORCE_OPAQUE, list, 4, &blt, 2, 0), EFI_SUCCESS);
  // At x = 2 only the first pixel fits in the width of 3. Forced opaque, index 0 is now drawn as
  // black.
  EXPECT_TRUE(Same(target[2], Pixel{0, 0, 0, 0}));
  EXPECT_TRUE(Same(target[1], old));

  EFI_IMAGE_OUTPUT *allocated = nullptr;
  // A null output makes the call allocate one of the image's own size, which the test then frees.
  ASSERT_EQ(image->DrawImageId(image, 0, list, 1, &allocated, 0, 0), EFI_SUCCESS);
  EXPECT_EQ(allocated->Width, 2);
  EXPECT_TRUE(Same(allocated->Image.Bitmap[1], Pixel{4, 5, 6, 0}));
  gBS->FreePool(allocated->Image.Bitmap);
  gBS->FreePool(allocated);
  // This flag is the mask covering both force bits, so passing it asks for transparent and opaque
  // at once.
  EXPECT_EQ(image->DrawImageId(image, EFI_HII_DRAW_FLAG_TRANSPARENT, list, 1, &blt, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(image->DrawImageId(image, 0, list, 8, &blt, 0, 0), EFI_UNSUPPORTED);
}

}  // namespace
