// Graphics Output through the protocol: modes, the frame buffer, Blt, and
// the PNG dump read back with libpng.
#include <png.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console_fixture.h"
#include "uefi/protocols/graphics_output.h"

namespace {

// Drives the installed Graphics Output protocol through its function pointers and compares the
// outcome with what the host side reports and with a PNG dump. SetUp adds a lookup of the protocol
// to the console fixture, and the tests go through the pointer it leaves in gop. Blt, direct
// writes to the frame buffer and the host's pixel reads all work on the same pixels, so what one
// path writes is checked through another.
class GraphicsOutput : public ConsoleFixture {
 protected:
  void SetUp() override {
    // The base class goes first, since it starts the firmware whose boot services do the lookup.
    ConsoleFixture::SetUp();
    ASSERT_EQ(gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, (VOID **)&gop), EFI_SUCCESS);
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
};

TEST_F(GraphicsOutput, QueryModeDescribesEveryModeInPoolMemory) {
  // The position in this table is the mode number, so the order has to match the default video
  // modes.
  const uint32_t sizes[][2] = {{800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}};
  ASSERT_EQ(gop->Mode->MaxMode, 4u);
  uint64_t poolBefore = HostPoolAllocationCount();
  for (UINT32 m = 0; m < 4; ++m) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
    ASSERT_EQ(gop->QueryMode(gop, m, &size, &info), EFI_SUCCESS) << m;
    EXPECT_EQ(size, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION));
    EXPECT_EQ(info->HorizontalResolution, sizes[m][0]);
    EXPECT_EQ(info->VerticalResolution, sizes[m][1]);
    EXPECT_EQ(info->PixelsPerScanLine, sizes[m][0]);
    EXPECT_EQ(info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
    // Each query allocates a single pool block and the FreePool below gives it back, so the count
    // is the same in each round instead of growing.
    EXPECT_EQ(HostPoolAllocationCount(), poolBefore + 1);
    ASSERT_EQ(gBS->FreePool(info), EFI_SUCCESS) << "the caller owns the information";
  }
  UINTN size;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info;
  // Modes are numbered from 0 to MaxMode - 1, so 4 is the first one out of range.
  EXPECT_EQ(gop->QueryMode(gop, 4, &size, &info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop->QueryMode(gop, 0, nullptr, &info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop->QueryMode(gop, 0, &size, nullptr), EFI_INVALID_PARAMETER);
  // The three refused queries must not leave an allocation behind.
  EXPECT_EQ(HostPoolAllocationCount(), poolBefore);
}

TEST_F(GraphicsOutput, SetModeResizesAndBlacksOutTheFrameBuffer) {
  EXPECT_EQ(gop->Mode->Mode, 1u);
  EXPECT_EQ(gop->Mode->Info->HorizontalResolution, 1024u);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL white{255, 255, 255, 0};
  ASSERT_EQ(gop->Blt(gop, &white, EfiBltVideoFill, 0, 0, 0, 0, 1024, 768, 0), EFI_SUCCESS);
  ASSERT_EQ(gop->SetMode(gop, 1), EFI_SUCCESS);  // the same mode clears too
  // This pixel near the middle was white before the call, so a zero here shows that setting the
  // current mode again is not skipped as a no-op.
  EXPECT_EQ(HostGopPixel(512, 384).Red, 0);

  ASSERT_EQ(gop->SetMode(gop, 3), EFI_SUCCESS);
  EXPECT_EQ(gop->Mode->Mode, 3u);
  EXPECT_EQ(gop->Mode->Info->HorizontalResolution, 1920u);
  EXPECT_EQ(gop->Mode->Info->VerticalResolution, 1080u);
  EXPECT_EQ(gop->Mode->FrameBufferSize, 1920u * 1080 * 4);
  EXPECT_EQ(HostGopWidth(), 1920u);
  // The frame buffer address is live memory: a direct write shows.
  auto *fb = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(gop->Mode->FrameBufferBase);
  // Index 1079 * 1920 + 1919 = 2073599 is the last pixel of the mode, so the write also shows that
  // the memory reaches to the end of the reported size.
  fb[1079 * 1920 + 1919] = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 2, 3, 0};
  EXPECT_EQ(HostGopPixel(1919, 1079).Red, 3);
  // Bounds follow the new mode.
  EXPECT_EQ(gop->Blt(gop, &white, EfiBltVideoFill, 0, 0, 1900, 0, 20, 1, 0), EFI_SUCCESS);
  // 1900 + 20 ends exactly at the width of 1920, and one pixel more crosses it. With the bounds of
  // the old 1024-wide mode both fills would fail.
  EXPECT_EQ(gop->Blt(gop, &white, EfiBltVideoFill, 0, 0, 1900, 0, 21, 1, 0), EFI_INVALID_PARAMETER);

  // SetMode answers EFI_UNSUPPORTED for a number that QueryMode refuses with
  // EFI_INVALID_PARAMETER, and the current mode stays in force.
  EXPECT_EQ(gop->SetMode(gop, 4), EFI_UNSUPPORTED);
  EXPECT_EQ(gop->Mode->Mode, 3u);
}

TEST_F(GraphicsOutput, PngDumpDecodesToTheSamePixels) {
  ASSERT_EQ(gop->SetMode(gop, 0), EFI_SUCCESS);
  // A pattern that tells the channels and the rows apart.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> image(800 * 600);
  // Coordinates are cut to a byte: pixel (300,2) gets Blue 44, Green 2 and Red 46.
  for (uint32_t y = 0; y < 600; ++y)
    for (uint32_t x = 0; x < 800; ++x) image[y * 800 + x] = {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 0};
  ASSERT_EQ(gop->Blt(gop, image.data(), EfiBltBufferToVideo, 0, 0, 0, 0, 800, 600, 0), EFI_SUCCESS);
  // One file a process: the two builds' suites may run at once.
  std::string path = ::testing::TempDir() + "console_dump." + std::to_string(getpid()) + ".png";
  ASSERT_EQ(HostGopSavePng(path), EFI_SUCCESS);

  png_image png{};
  // libpng's simplified interface needs the version set and the rest of the struct zeroed before
  // the first call.
  png.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&png, path.c_str()), 0) << png.message;
  ASSERT_EQ(png.width, 800u);
  ASSERT_EQ(png.height, 600u);
  // The format has to be chosen before PNG_IMAGE_SIZE is used, because the size follows from it:
  // 800 * 600 * 3 = 1440000 bytes.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  ASSERT_NE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr), 0) << png.message;
  // Counting gives one failure for a bad dump instead of up to 480000. The decoded bytes are in
  // the order red, green, blue, unlike the members of the Blt pixel.
  size_t mismatches = 0;
  for (size_t i = 0; i < image.size(); ++i)
    mismatches += rgb[i * 3] != image[i].Red || rgb[i * 3 + 1] != image[i].Green || rgb[i * 3 + 2] != image[i].Blue;
  EXPECT_EQ(mismatches, 0u);
  std::remove(path.c_str());

  EXPECT_EQ(HostGopSavePng(::testing::TempDir() + "no-such-dir/x.png"), EFI_DEVICE_ERROR);
}

TEST_F(GraphicsOutput, BltThroughTheProtocolChecksItsInterface) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL px{10, 20, 30, 0};
  ASSERT_EQ(gop->Blt(gop, &px, EfiBltVideoFill, 0, 0, 5, 6, 1, 1, 0), EFI_SUCCESS);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL back{};
  ASSERT_EQ(gop->Blt(gop, &back, EfiBltVideoToBltBuffer, 5, 6, 0, 0, 1, 1, 0), EFI_SUCCESS);
  EXPECT_EQ(back.Green, 20);
  // The copy has the same function pointers but another address, so its refusal shows that the
  // protocol instance is recognised by address and not by content.
  EFI_GRAPHICS_OUTPUT_PROTOCOL copy = *gop;
  EXPECT_EQ(gop->Blt(&copy, &px, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop->SetMode(nullptr, 0), EFI_INVALID_PARAMETER);
}

}  // namespace
