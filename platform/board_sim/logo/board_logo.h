// The board's display side: the logo images in its firmware volume (made
// at build time from a photograph of a Debian package) and the monitors it
// is tested with, each a video mode list and the monitor's own EDID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi_host/console/host_console.h"
#include "uefi/uefi.h"

// The volume that carries the logo files.
inline constexpr EFI_GUID BOARD_LOGO_VOLUME_GUID =
    EFI_GUID_INIT(0x9C1F7A2E, 0x4B3D, 0x4E5A, 0x8F, 0x61, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x7C);

// The built logo files in the board's data folder.
inline constexpr const char *kBoardMainLogoFile = "logo/main_logo.jpg";
inline constexpr const char *kBoardMainLogoBmpFile = "logo/main_logo.bmp";
inline constexpr const char *kBoardTextLogoFile = "logo/text_logo.bmp";
inline constexpr const char *kBoardLargeLogoFile = "logo/large_logo.bmp";

struct BoardLogoImages {
  std::vector<uint8_t> mainLogo;   // the main logo file (JPEG unless replaced)
  std::vector<uint8_t> textLogo;   // above the text post screen (BMP)
  std::vector<uint8_t> largeLogo;  // the large-screen logo (BMP)
};
// The built images; false when one cannot be read.
bool BoardSimReadLogoImages(const std::string &dataDir, BoardLogoImages *images);
// Adds a firmware volume with the images as raw files under their names
// (an empty image is left out). Null when the volume cannot be added.
EFI_HANDLE BoardSimAddLogoVolume(const BoardLogoImages &images);

// A monitor: its native size, whether its EDID names the native timing as
// the preferred one, and the modes the display adapter offers with it.
struct BoardMonitor {
  const char *name;
  uint32_t width, height;
  bool preferredTiming;
  // A television: only its wide modes (1280 x 720 and its own), starting in
  // its own.
  bool wideModesOnly = false;
};
// 1024 x 768, 1920 x 1080, 2560 x 1440, 3840 x 2160, a 1920 x 1080
// monitor whose EDID names no preferred timing, and a 1920 x 1080
// television without a mode 1024 pixels wide.
const std::vector<BoardMonitor> &BoardSimMonitors();
const BoardMonitor *BoardSimFindMonitor(const std::string &name);
// The monitor's 128-byte EDID block with its standard timing.
std::vector<uint8_t> BoardSimMonitorEdid(const BoardMonitor &monitor);
// Console options for the monitor: the adapter's modes (the usual ones up
// to the monitor's size), starting in 800 x 600, with the monitor's EDID.
HostConsoleOptions BoardSimMonitorConsole(const BoardMonitor &monitor);
