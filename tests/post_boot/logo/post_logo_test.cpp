// The quiet-boot logo on the board's monitors: the display mode taken from
// the EDID, the logo's place and scale on screen, the boot graphics table
// and its captured bitmap against the screen, the hint, the large-screen
// logo, clipping, and the mode choice of the EDID cases.
#include <algorithm>
#include <cmath>

#include "logo_fixture.h"
#include "uefi/acpi.h"

namespace logo_test {
namespace {

// Bilinear reference on the sampling grid of 8-bit fixed-point steps,
// interpolated in floating point.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL Reference(const Image &src, uint32_t dstW, uint32_t dstH, uint32_t x, uint32_t y) {
  const double sx = double(x * (uint64_t(src.width) * 256 / dstW)) / 256.0;
  const double sy = double(y * (uint64_t(src.height) * 256 / dstH)) / 256.0;
  const uint32_t x0 = uint32_t(sx), y0 = uint32_t(sy);
  const uint32_t x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
  const double fx = sx - x0, fy = sy - y0;
  auto mix = [&](uint8_t EFI_GRAPHICS_OUTPUT_BLT_PIXEL::*c) {
    const double top = src.At(x0, y0).*c * (1 - fx) + src.At(x1, y0).*c * fx;
    const double bottom = src.At(x0, y1).*c * (1 - fx) + src.At(x1, y1).*c * fx;
    return uint8_t(std::floor(top * (1 - fy) + bottom * fy));
  };
  return {mix(&EFI_GRAPHICS_OUTPUT_BLT_PIXEL::Blue), mix(&EFI_GRAPHICS_OUTPUT_BLT_PIXEL::Green),
          mix(&EFI_GRAPHICS_OUTPUT_BLT_PIXEL::Red), 0};
}

// The hint's text line: 19 rows ending 60 rows above the bottom.
constexpr uint32_t kHintRows = 19, kHintLift = 60;

// The hint's grey ink on screen: how many pixels, and their bounds.
struct Ink {
  size_t grey = 0, other = 0;
  Box box;
};
Ink HintInk() {
  Ink ink;
  const uint32_t top = HostGopHeight() - kHintLift - kHintRows;
  ink.box = DrawnBox(top, top + kHintRows);
  for (uint32_t y = top; y < top + kHintRows; y++)
    for (uint32_t x = 0; x < HostGopWidth(); x++) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL p = HostGopPixel(x, y);
      if (p.Blue == 0x98 && p.Green == 0x98 && p.Red == 0x98) {
        ink.grey++;
      } else if (!IsBlack(p)) {
        ink.other++;
      }
    }
  return ink;
}

int ChannelDifference(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &a, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &b) {
  return std::max({std::abs(a.Blue - b.Blue), std::abs(a.Green - b.Green), std::abs(a.Red - b.Red)});
}

// The logo (the board's photograph as a BMP, 528 x 396) scaled into 40 % of
// the screen with its aspect kept, centred, its middle at 38.2 % of the height.
TEST_F(LogoTest, ScaledLogoTakesTheMonitorsModeAndSitsInItsPlace) {
  const struct {
    const char *monitor;
    uint32_t width, height, logoWidth, logoHeight, left, top;
  } cases[] = {
      {"xga-17", 1024, 768, 409, 307, 307, 140},
      {"fhd-24", 1920, 1080, 576, 432, 672, 196},
      {"uhd-32", 3840, 2160, 1152, 864, 1344, 393},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.monitor);
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(BoardSimReadDataFile(BoardSimDefaultDataDir(), kBoardMainLogoBmpFile, &bmp));
    Boot(c.monitor, &bmp);
    StoreSettings(QUIET_BOOT_SCALED_LOGO, 1);
    ASSERT_EQ(HostGopWidth(), 800u) << "the display starts below the monitor's size";
    ASSERT_EQ(DrawPostLogoScreen(), EFI_SUCCESS);
    ASSERT_EQ(HostGopWidth(), c.width);
    ASSERT_EQ(HostGopHeight(), c.height);
    EXPECT_EQ(gLogoScreenWidth, c.width);
    const Box box = DrawnBox(0, c.height - kHintLift - kHintRows);
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.top, c.top);
    EXPECT_EQ(box.right - box.left, c.logoWidth);
    EXPECT_EQ(box.bottom - box.top, c.logoHeight);
    const Image source = ReadBmp24(mainBmp_.data());
    int worst = 0;
    for (uint32_t y = 0; y < c.logoHeight; y += 7)
      for (uint32_t x = 0; x < c.logoWidth; x += 5)
        worst = std::max(worst, ChannelDifference(HostGopPixel(c.left + x, c.top + y),
                                                  Reference(source, c.logoWidth, c.logoHeight, x, y)));
    EXPECT_LE(worst, 1) << "scaled pixels follow the bilinear reference";
    // The hint is drawn below 4K only: grey text on black, centred in its
    // line 60 rows above the bottom, nothing but the logo above it.
    const Ink ink = HintInk();
    if (c.width < 3840) {
      EXPECT_GT(ink.grey, 200u);
      EXPECT_EQ(ink.other, 0u) << "two colours only";
      EXPECT_LT(ink.box.left, c.width / 2);
      EXPECT_GT(ink.box.right, c.width / 2);
      EXPECT_LE(std::abs(int(ink.box.left + ink.box.right) - int(c.width)), 16) << "centred";
      EXPECT_EQ(DrawnBox(box.bottom, c.height - kHintLift - kHintRows).right, 0u);
      EXPECT_EQ(DrawnBox(c.height - kHintLift, c.height).right, 0u);
    } else {
      EXPECT_EQ(ink.grey, 0u);
    }
    TearDown();
  }
}

// The table the operating system reads: every field, the checksum, and the
// bitmap it points to equal to the screen inside the logo's box; clearing
// the displayed bit keeps the byte sum at zero, twice over.
TEST_F(LogoTest, BootGraphicsTableDescribesTheLogoOnScreen) {
  Boot("fhd-24");  // the built JPEG logo
  StoreSettings(QUIET_BOOT_SCALED_LOGO, 0);
  ASSERT_EQ(DrawPostLogoScreen(), EFI_SUCCESS);
  ASSERT_EQ(HintInk().grey, 0u) << "the board did not ask for the hint";
  ASSERT_EQ(HostAcpiTables().size(), 1u);
  const std::vector<uint8_t> &t = HostAcpiTables()[0].bytes;
  ASSERT_EQ(t.size(), BGRT_TABLE_SIZE);
  EXPECT_TRUE(HostAcpiTables()[0].checksumWasValid);
  EXPECT_EQ(std::string(t.begin(), t.begin() + 4), "BGRT");
  EXPECT_EQ(Le32(&t[4]), 56u);
  EXPECT_EQ(t[8], 1);
  EXPECT_EQ(std::string(t.begin() + 10, t.begin() + 16), "NORVIK");
  EXPECT_EQ(std::string(t.begin() + 16, t.begin() + 24), std::string("K E L \0\0", 8));
  EXPECT_EQ(Le32(&t[24]), 0x01072009u);
  EXPECT_EQ(std::string(t.begin() + 28, t.begin() + 32), "KEL ");
  EXPECT_EQ(Le32(&t[32]), 0x00010013u);
  EXPECT_EQ(t[36] | t[37] << 8, 1);
  EXPECT_EQ(t[38], 1) << "displayed";
  EXPECT_EQ(t[39], 0) << "bitmap";
  const Box box = DrawnBox();
  EXPECT_EQ(Le32(&t[48]), box.left);
  EXPECT_EQ(Le32(&t[52]), box.top);
  EXPECT_EQ(box.right - box.left, 576u);

  uint64_t address = 0;
  for (int i = 0; i < 8; i++) address |= uint64_t(t[40 + i]) << (8 * i);
  const uint8_t *bmp = reinterpret_cast<const uint8_t *>(address);
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(bmp[0], 'B');
  EXPECT_EQ(Le32(bmp + 2), 54u + (3 * 576 + 576 % 4) * 432);
  EXPECT_EQ(bmp[28], 24);
  const Image captured = ReadBmp24(bmp);
  ASSERT_EQ(captured.width, box.right - box.left);
  ASSERT_EQ(captured.height, box.bottom - box.top);
  size_t different = 0;
  for (uint32_t y = 0; y < captured.height; y++)
    for (uint32_t x = 0; x < captured.width; x++)
      different += !SameColour(captured.At(x, y), HostGopPixel(box.left + x, box.top + y));
  EXPECT_EQ(different, 0u);

  for (int round = 0; round < 2; round++) {
    ClearBgrtDisplayedStatus();
    ASSERT_EQ(HostAcpiTables().size(), 1u) << "reinstalled, not added";
    const std::vector<uint8_t> &cleared = HostAcpiTables()[0].bytes;
    EXPECT_EQ(cleared[38], 0);
    EXPECT_TRUE(HostAcpiTables()[0].checksumWasValid) << "round " << round;
  }
  RemoveBgrtTable();
  EXPECT_TRUE(HostAcpiTables().empty());
  EXPECT_EQ(gBgrtTable, nullptr);
}

// Quiet-boot byte 1: the logo at its own size, centred (at 38.2 % of the
// height only when it fits into 40 % of the screen), no mode change from
// the EDID and no table.
TEST_F(LogoTest, PlainLogoIsCentredAtItsOwnSizeWithoutATable) {
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(BoardSimReadDataFile(BoardSimDefaultDataDir(), kBoardMainLogoBmpFile, &bmp));
  Boot("fhd-24", &bmp);
  StoreSettings(1, 0);
  ASSERT_EQ(DrawPostLogoScreen(), EFI_SUCCESS);
  EXPECT_EQ(HostGopWidth(), 800u);
  const Box box = DrawnBox();
  EXPECT_EQ(box.left, (800u - 528) / 2);
  EXPECT_EQ(box.top, (600u - 396) / 2) << "larger than 40 %: centred";
  const Image source = ReadBmp24(mainBmp_.data());
  EXPECT_TRUE(SameColour(HostGopPixel(box.left, box.top), source.At(0, 0)));
  EXPECT_TRUE(SameColour(HostGopPixel(box.left + 527, box.top + 395), source.At(527, 395)));
  EXPECT_TRUE(HostAcpiTables().empty());
  EXPECT_EQ(gBgrtTable, nullptr);

  // A small logo (the text logo, 152 x 57) fits 40 %: its middle at 38.2 %.
  TearDown();
  Boot("fhd-24", &images_.textLogo);
  StoreSettings(1, 0);
  ASSERT_EQ(DrawPostLogoScreen(), EFI_SUCCESS);
  const Box small = DrawnBox();
  EXPECT_EQ(small.left, (800u - 152) / 2);
  EXPECT_EQ(small.top, 600u * 382 / 1000 - 57 / 2);
}

// The spec's example of a 600 x 300 logo on a 1920 x 1080 screen.
TEST_F(LogoTest, WideLogoIsLimitedByTheWidth) {
  std::vector<uint8_t> large;
  ASSERT_TRUE(BoardSimReadDataFile(BoardSimDefaultDataDir(), kBoardLargeLogoFile, &large));
  const std::vector<uint8_t> wide = WriteBmp24(Crop(ReadBmp24(large.data()), 600, 300));
  Boot("fhd-24", &wide);
  StoreSettings(QUIET_BOOT_SCALED_LOGO, 0);
  ASSERT_EQ(DrawPostLogoScreen(), EFI_SUCCESS);
  const Box box = DrawnBox();
  EXPECT_EQ(box.right - box.left, 768u);
  EXPECT_EQ(box.bottom - box.top, 384u);
  EXPECT_EQ(box.top, 220u);
  EXPECT_EQ(box.left, (1920u - 768) / 2);
}

// On a 4K screen the large-screen logo goes to the bottom centre unscaled;
// below 4K its member draws nothing.
TEST_F(LogoTest, LargeScreenLogoAtTheBottomCentreOfA4kScreen) {
  Boot("fhd-24");
  ASSERT_EQ(DrawHiResPostLogo(), EFI_SUCCESS);
  EXPECT_EQ(DrawnBox().right, 0u) << "nothing below 4K";
  TearDown();

  HostConsoleOptions console = BoardSimMonitorConsole(*BoardSimFindMonitor("uhd-32"));
  console.initialVideoMode = static_cast<uint32_t>(console.videoModes.size() - 1);
  Boot(console);
  ASSERT_EQ(HostGopWidth(), 3840u);
  ASSERT_EQ(DrawHiResPostLogo(), EFI_SUCCESS);
  const Image logo = ReadBmp24(images_.largeLogo.data());
  const Box box = DrawnBox();
  EXPECT_EQ(box.left, (3840u - logo.width) / 2);
  EXPECT_EQ(box.bottom, 2160u);
  size_t different = 0;
  for (uint32_t y = 0; y < logo.height; y += 3)
    for (uint32_t x = 0; x < logo.width; x += 3)
      different += !SameColour(logo.At(x, y), HostGopPixel((3840 - logo.width) / 2 + x, 2160 - logo.height + y));
  EXPECT_EQ(different, 0u);
  EXPECT_EQ(gScaleLogo, 0);
  EXPECT_EQ(gLogoBoxCount, 0);
}

// An image larger than the screen is clipped on every side, the source
// starting inside it.
TEST_F(LogoTest, BlitClipsAnImageLargerThanTheScreen) {
  Boot("fhd-24");
  const Image logo = ReadBmp24(images_.largeLogo.data());  // 1056 x 792 on 800 x 600
  ASSERT_EQ(BlitLogoAt(logo.pixels.data(), LOGO_CENTER, logo.width, logo.height, 0, 0, logo.width), EFI_SUCCESS);
  EXPECT_TRUE(SameColour(HostGopPixel(0, 0), logo.At(128, 96)));
  EXPECT_TRUE(SameColour(HostGopPixel(799, 599), logo.At(927, 695)));
  // Bottom right with an offset larger than the room left: clipped at the left.
  ASSERT_EQ(BlitLogoAt(logo.pixels.data(), LOGO_BOTTOM_RIGHT, 100, 100, 750, 0, logo.width), EFI_SUCCESS);
  EXPECT_TRUE(SameColour(HostGopPixel(0, 599), logo.At(50, 99)));
  // Unknown format and no display.
  UINTN w = 1, h = 1;
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_EQ(DrawLogoImage(gif, sizeof(gif), LOGO_CENTER, 0, 0, FALSE, &w, &h), EFI_UNSUPPORTED);
  EXPECT_EQ(w, 0u);
}

// The mode the EDID gives: the preferred size, else one of its aspect, else
// 1024 x 768; nothing without the scaled-logo setting.
TEST_F(LogoTest, DisplayModeFromTheEdid) {
  const BoardMonitor *fhd = BoardSimFindMonitor("fhd-24");
  const BoardMonitor *plain = BoardSimFindMonitor("fhd-24-no-preferred");
  HostConsoleOptions noNative = BoardSimMonitorConsole(*fhd);
  noNative.videoModes = {{800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}};
  HostConsoleOptions noXga = BoardSimMonitorConsole(*plain);
  noXga.videoModes = {{800, 600}, {1280, 1024}};
  const struct {
    const char *what;
    HostConsoleOptions console;
    uint8_t quietBoot;
    EFI_STATUS status;
    uint32_t width;
  } cases[] = {
      {"preferred size", BoardSimMonitorConsole(*fhd), 2, EFI_SUCCESS, 1920},
      {"same aspect", noNative, 2, EFI_SUCCESS, 1280},
      {"no preferred timing", BoardSimMonitorConsole(*plain), 2, EFI_SUCCESS, 1024},
      {"nothing to choose", noXga, 2, EFI_NOT_FOUND, 800},
      {"not the scaled logo", BoardSimMonitorConsole(*fhd), 1, EFI_SUCCESS, 800},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Boot(c.console);
    StoreSettings(c.quietBoot, 0);
    EXPECT_EQ(SetGopModeFromEdid(), c.status);
    EXPECT_EQ(HostGopWidth(), c.width);
    TearDown();
  }
}

// The captured BMP pads each row of 3-byte pixels to 4 bytes.
TEST_F(LogoTest, CaptureRowsArePaddedToFourBytes) {
  Boot("xga-17");
  UINTN x = 10, y = 20, w = 5, h = 3;
  gLogoBoxCount = 1;
  GetLogoBoundingBox(&x, &y, &w, &h, TRUE);
  gLogoBoxCount = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL white = {0xFF, 0xFF, 0xFF, 0};
  ASSERT_EQ(gGop->Blt(gGop, &white, EfiBltVideoFill, 0, 0, 14, 20, 1, 1, 0), EFI_SUCCESS);
  UINT8 *bmp = static_cast<UINT8 *>(CaptureLogoAsBmp());
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(Le32(bmp + 18), 5u);
  EXPECT_EQ(Le32(bmp + 34), 16u * 3) << "rows of 15 pixel bytes and one zero";
  // The top row is stored last: its fifth pixel is the white one.
  const uint8_t *top = bmp + 54 + 16 * 2;
  EXPECT_EQ(top[12], 0xFF);
  EXPECT_EQ(top[15], 0);
  FreePoolAndClear(&bmp);
}

}  // namespace
}  // namespace logo_test
