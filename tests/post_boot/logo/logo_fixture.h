// Shared set-up of the logo tests: the host firmware with its ACPI table
// protocol, one of the board's monitors on the display, the board's logo
// volume (the built images, or replacements), the quiet-boot and board
// variables, and readers of the frame buffer and of decoded BMP files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board_logo.h"
#include "board_sim.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "host_firmware.h"
#include "logo.h"
#include "hii/host_hii.h"
#include "misc/host_misc.h"
#include "post_flow_seams.h"
#include "screen_buffer.h"
#include "uefi_host/console/host_console.h"

namespace logo_test {

// A decoded image: rows top-down of BLT pixels.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels;
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

inline uint32_t Le32(const uint8_t *at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

// A 24-bit bottom-up BMP (as djpeg and the capture write it).
inline Image ReadBmp24(const uint8_t *bmp) {
  Image image;
  image.width = Le32(bmp + 18);
  image.height = Le32(bmp + 22);
  const uint32_t offset = Le32(bmp + 10);
  const uint32_t row = (image.width * 3 + 3) & ~3u;
  image.pixels.resize(size_t(image.width) * image.height);
  for (uint32_t y = 0; y < image.height; y++) {
    const uint8_t *in = bmp + offset + size_t(image.height - 1 - y) * row;
    for (uint32_t x = 0; x < image.width; x++) {
      image.pixels[size_t(y) * image.width + x] = {in[3 * x], in[3 * x + 1], in[3 * x + 2], 0};
    }
  }
  return image;
}

// A 24-bit BMP file of `image`.
inline std::vector<uint8_t> WriteBmp24(const Image &image) {
  const uint32_t row = (image.width * 3 + 3) & ~3u;
  std::vector<uint8_t> file(54 + size_t(row) * image.height, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) file[at + i] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, uint32_t(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, image.width);
  put32(22, image.height);
  file[26] = 1;
  file[28] = 24;
  for (uint32_t y = 0; y < image.height; y++) {
    uint8_t *out = file.data() + 54 + size_t(image.height - 1 - y) * row;
    for (uint32_t x = 0; x < image.width; x++) {
      out[3 * x] = image.At(x, y).Blue;
      out[3 * x + 1] = image.At(x, y).Green;
      out[3 * x + 2] = image.At(x, y).Red;
    }
  }
  return file;
}

// The top-left w x h part of an image.
inline Image Crop(const Image &image, uint32_t w, uint32_t h) {
  Image out;
  out.width = w;
  out.height = h;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) out.pixels.push_back(image.At(x, y));
  return out;
}

inline bool SameColour(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &a, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &b) {
  return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red;
}

inline bool IsBlack(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &p) { return p.Blue == 0 && p.Green == 0 && p.Red == 0; }

// The bounds of the non-black pixels on screen in rows first..end-1 (all
// rows by default).
struct Box {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
};
inline Box DrawnBox(uint32_t first = 0, uint32_t end = 0) {
  if (end == 0) end = HostGopHeight();
  Box box{HostGopWidth(), HostGopHeight(), 0, 0};
  for (uint32_t y = first; y < end; y++)
    for (uint32_t x = 0; x < HostGopWidth(); x++) {
      if (IsBlack(HostGopPixel(x, y))) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  return box;
}

class LogoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The table and its bitmap are the operating system's once installed.
    if (gBS != nullptr) RemoveBgrtTable();
    gBgrtTable = nullptr;
    gBgrtTableKey = 0;
    gGop = nullptr;
    gQuietBoot = 0;
    HostFirmwareStop();
  }

  // Boots the firmware with `monitor` and the logo volume; the main logo is
  // the built JPEG unless `mainLogo` replaces it (empty: the built BMP).
  void Boot(const char *monitor, const std::vector<uint8_t> *mainLogo = nullptr) {
    const BoardMonitor *found = BoardSimFindMonitor(monitor);
    ASSERT_NE(found, nullptr) << monitor;
    Boot(BoardSimMonitorConsole(*found), mainLogo);
  }
  void Boot(const HostConsoleOptions &console, const std::vector<uint8_t> *mainLogo = nullptr) {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);  // the hint's font
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    ASSERT_EQ(HostConsoleInstall(console), EFI_SUCCESS);
    ASSERT_TRUE(BoardSimReadLogoImages(BoardSimDefaultDataDir(), &images_));
    ASSERT_TRUE(BoardSimReadDataFile(BoardSimDefaultDataDir(), kBoardMainLogoBmpFile, &mainBmp_));
    if (mainLogo != nullptr) images_.mainLogo = *mainLogo;
    ASSERT_NE(BoardSimAddLogoVolume(images_), nullptr);
    gGop = nullptr;
    gScaleLogo = 1;
    gLogoBoxCount = 0;
    gLogoBoxLeft = gLogoBoxTop = gLogoBoxRight = gLogoBoxBottom = 0;
    gBgrtTable = nullptr;
    gBgrtTableKey = 0;
    LocateGop();
    ASSERT_NE(gGop, nullptr);
  }

  // "KELORBSetup" with the quiet-boot byte, which the sign-on has taken;
  // "SIBoardItemControl" with the hint byte.
  void StoreSettings(uint8_t quietBoot, uint8_t hint) {
    gQuietBoot = quietBoot;
    std::vector<uint8_t> record(SETUP_PASSWORD_RECORD_SIZE, 0);
    record[QUIET_BOOT_BYTE_OFFSET] = quietBoot;
    ASSERT_EQ(gRT->SetVariable(u"KELORBSetup", &SETUP_PASSWORD_VARIABLE_GUID, 7, record.size(), record.data()),
              EFI_SUCCESS);
    std::vector<uint8_t> control(BOARD_ITEM_CONTROL_SIZE, 0);
    control[BOARD_ITEM_LOGO_HINT_OFFSET] = hint;
    ASSERT_EQ(gRT->SetVariable(u"SIBoardItemControl", &BOARD_ITEM_CONTROL_VARIABLE_GUID, 3, control.size(),
                               control.data()),
              EFI_SUCCESS);
  }

  BoardLogoImages images_;
  std::vector<uint8_t> mainBmp_;
};

}  // namespace logo_test
