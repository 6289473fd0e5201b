// The board's logo volume and its monitors.
#include "board_logo.h"

#include <cstring>

#include "board_sim.h"
#include "uefi_host/storage/host_storage.h"

namespace {

// The setup driver's names for the logo files.
constexpr EFI_GUID kMainLogoFile =
    EFI_GUID_INIT(0x7BB28B99, 0x61BB, 0x11D5, 0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);
constexpr EFI_GUID kTextLogoFile =
    EFI_GUID_INIT(0x63819805, 0x67BB, 0x46EF, 0xAA, 0x8D, 0x15, 0x24, 0xA1, 0x9A, 0x01, 0xE4);
constexpr EFI_GUID kLargeLogoFile =
    EFI_GUID_INIT(0x88EAB212, 0xC64F, 0x4DE0, 0xB8, 0x3C, 0x0D, 0xBE, 0x61, 0x4E, 0xEA, 0xCC);

// A detailed timing: active, blanking, front porch and sync in pixels or
// lines, and the pixel clock in 10 kHz units.
struct Timing {
  // The clock agrees with the totals: for 1920x1080, (1920 + 280) * (1080 + 45) * 60 is
  // 148,500,000 Hz, written as 14850.
  uint32_t width, height, clock, hBlank, hFront, hSync, vBlank, vFront, vSync;
};

// The monitors' native modes at 60 Hz with their standard (DMT, CEA, CVT-RB)
// timings.
const Timing kTimings[] = {
    {1024, 768, 6500, 320, 24, 136, 38, 3, 6},
    {1920, 1080, 14850, 280, 88, 44, 45, 4, 5},
    {2560, 1440, 24150, 160, 48, 32, 41, 3, 5},
    {3840, 2160, 59400, 560, 176, 88, 90, 8, 10},
};

// Writes an 18-byte EDID detailed timing. Low bits get bytes of their own and high bits share
// others, so a field too wide for its bits is cut silently. Bytes 15 and 16, the borders, are not
// written and rely on the caller's zeroed buffer.
void PutTiming(uint8_t *t, const Timing &m, uint32_t hMm, uint32_t vMm) {
  // Low byte first: 14850 is 0x3A02, stored as 0x02, 0x3A.
  t[0] = static_cast<uint8_t>(m.clock);
  t[1] = static_cast<uint8_t>(m.clock >> 8);
  t[2] = static_cast<uint8_t>(m.width);
  t[3] = static_cast<uint8_t>(m.hBlank);
  // The upper four bits of both values share a byte: width 1920 (0x780) and blanking 280 (0x118)
  // give 0x71.
  t[4] = static_cast<uint8_t>(((m.width >> 8) & 0x0F) << 4 | ((m.hBlank >> 8) & 0x0F));
  t[5] = static_cast<uint8_t>(m.height);
  t[6] = static_cast<uint8_t>(m.vBlank);
  t[7] = static_cast<uint8_t>(((m.height >> 8) & 0x0F) << 4 | ((m.vBlank >> 8) & 0x0F));
  t[8] = static_cast<uint8_t>(m.hFront);
  t[9] = static_cast<uint8_t>(m.hSync);
  t[10] = static_cast<uint8_t>((m.vFront & 0x0F) << 4 | (m.vSync & 0x0F));
  // Collects the top two bits of the four porch and sync values; it is 0 for every mode in
  // kTimings, as their low bits are enough.
  t[11] = static_cast<uint8_t>(((m.hFront >> 8) & 3) << 6 | ((m.hSync >> 8) & 3) << 4 | ((m.vFront >> 4) & 3) << 2 |
                               ((m.vSync >> 4) & 3));
  t[12] = static_cast<uint8_t>(hMm);
  t[13] = static_cast<uint8_t>(vMm);
  t[14] = static_cast<uint8_t>(((hMm >> 8) & 0x0F) << 4 | ((vMm >> 8) & 0x0F));
  t[17] = 0x1E;  // digital separate sync, both polarities positive
}

// The text field holds 13 bytes. A shorter name ends with a line feed and is padded with spaces; a
// longer one is cut without a line feed, so "fhd-24-no-preferred" becomes "fhd-24-no-pre".
void PutName(uint8_t *d, const char *text) {
  d[3] = 0xFC;
  size_t n = strlen(text);
  for (size_t i = 0; i < 13; ++i) d[5 + i] = i < n ? static_cast<uint8_t>(text[i]) : (i == n ? 0x0A : 0x20);
}

HostFvFile RawFile(const EFI_GUID &name, const std::vector<uint8_t> &data) {
  HostFvFile file;
  file.name = name;
  file.type = EFI_FV_FILETYPE_FREEFORM;
  file.sections.push_back(HostFvRawSection(data));
  return file;
}

}  // namespace

// Stops at the first file that cannot be read, so on false some of the images may already be
// filled in.
bool BoardSimReadLogoImages(const std::string &dataDir, BoardLogoImages *images) {
  return BoardSimReadDataFile(dataDir, kBoardMainLogoFile, &images->mainLogo) &&
         BoardSimReadDataFile(dataDir, kBoardTextLogoFile, &images->textLogo) &&
         BoardSimReadDataFile(dataDir, kBoardLargeLogoFile, &images->largeLogo);
}

// An empty image adds no file, so a volume can be built with some logos absent.
EFI_HANDLE BoardSimAddLogoVolume(const BoardLogoImages &images) {
  std::vector<HostFvFile> files;
  if (!images.mainLogo.empty()) files.push_back(RawFile(kMainLogoFile, images.mainLogo));
  if (!images.textLogo.empty()) files.push_back(RawFile(kTextLogoFile, images.textLogo));
  if (!images.largeLogo.empty()) files.push_back(RawFile(kLargeLogoFile, images.largeLogo));
  return HostAddFirmwareVolume(BOARD_LOGO_VOLUME_GUID, files);
}

const std::vector<BoardMonitor> &BoardSimMonitors() {
  static const std::vector<BoardMonitor> monitors = {
      {"xga-17", 1024, 768, true},       {"fhd-24", 1920, 1080, true}, {"qhd-27", 2560, 1440, true},
      {"uhd-32", 3840, 2160, true},      {"fhd-24-no-preferred", 1920, 1080, false},
      {"fhd-tv", 1920, 1080, true, true},
  };
  return monitors;
}

// The match is exact and case-sensitive. The result points into the static list, so it stays valid
// and must not be freed.
const BoardMonitor *BoardSimFindMonitor(const std::string &name) {
  for (const BoardMonitor &monitor : BoardSimMonitors())
    if (name == monitor.name) return &monitor;
  return nullptr;
}

// Builds a 128-byte EDID base block. The buffer starts zeroed and the helpers count on that for
// the bytes they skip.
std::vector<uint8_t> BoardSimMonitorEdid(const BoardMonitor &monitor) {
  std::vector<uint8_t> edid(128, 0);
  uint8_t *b = edid.data();
  static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  memcpy(b, kHeader, 8);
  // Manufacturer "BRD", packed five bits a letter.
  const uint16_t id = static_cast<uint16_t>((('B' - 'A' + 1) << 10) | (('R' - 'A' + 1) << 5) | ('D' - 'A' + 1));
  // High byte first: B, R, D are 2, 18, 4, which pack to 0x0A44.
  b[8] = static_cast<uint8_t>(id >> 8);
  b[9] = static_cast<uint8_t>(id);
  b[10] = static_cast<uint8_t>(monitor.width / 10);
  b[16] = 10;
  b[17] = 34;  // 2024
  b[18] = 1;
  b[19] = 4;
  b[20] = 0xA5;  // digital, 8 bits a colour, DisplayPort
  // Screen size in cm from a 0.27 mm pixel pitch.
  const uint32_t hMm = monitor.width * 27 / 100, vMm = monitor.height * 27 / 100;
  b[21] = static_cast<uint8_t>(hMm / 10);
  b[22] = static_cast<uint8_t>(vMm / 10);
  // The byte holds gamma times 100, minus 100: 220 - 100 = 120.
  b[23] = 120;  // gamma 2.2
  // Bit 1 marks the first detailed timing as preferred; the timing itself is written either way.
  b[24] = static_cast<uint8_t>(0x04 | (monitor.preferredTiming ? 0x02 : 0x00));
  static const uint8_t kChroma[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
  memcpy(b + 25, kChroma, 10);
  b[35] = 0x21;  // 640x480@60, 800x600@60
  b[36] = 0x08;  // 1024x768@60
  // A pair of 0x01 bytes marks a standard timing slot as unused; this fills all eight.
  for (int i = 38; i < 54; ++i) b[i] = 0x01;
  // A monitor size without a row in kTimings falls back to the 1024x768 timing.
  const Timing *native = &kTimings[0];
  for (const Timing &t : kTimings)
    if (t.width == monitor.width && t.height == monitor.height) native = &t;
  // The four 18-byte descriptors start at 54, 72, 90 and 108; the detailed timing has to be the
  // first for the preferred bit to refer to it.
  PutTiming(b + 54, *native, hMm, vMm);
  b[72 + 3] = 0x10;  // dummy descriptor
  PutName(b + 90, monitor.name);
  b[108 + 3] = 0x10;
  // Must come last, after every other byte is set. The final byte brings the sum of all 128 to 0
  // modulo 256: a sum of 0x30 gives 0xD0, and a sum of 0 gives 0.
  uint8_t sum = 0;
  for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  b[127] = static_cast<uint8_t>(0x100 - sum);
  return edid;
}

HostConsoleOptions BoardSimMonitorConsole(const BoardMonitor &monitor) {
  HostConsoleOptions options;
  // Drops whatever modes the options start with, so only those the monitor can show are offered.
  options.videoModes.clear();
  static const HostVideoMode kAdapterModes[] = {{800, 600},   {1024, 768},  {1280, 720},  {1280, 1024},
                                                {1920, 1080}, {2560, 1440}, {3840, 2160}};
  for (const HostVideoMode &mode : kAdapterModes) {
    if (mode.width > monitor.width || mode.height > monitor.height) continue;
    // Compares the ratio with 16:9 without division: 1280x720 gives 11520 on both sides and stays,
    // 1280x1024 gives 11520 against 16384 and goes.
    if (monitor.wideModesOnly && mode.width * 9 != mode.height * 16) continue;
    options.videoModes.push_back(mode);
  }
  // A wide-only monitor starts in its largest mode, the last in the ascending list: 1920x1080
  // keeps two modes and starts at index 1. It must be at least 1280x720, or no mode is left to
  // choose. Other monitors start in the first mode.
  options.initialVideoMode = monitor.wideModesOnly ? static_cast<uint32_t>(options.videoModes.size() - 1) : 0;
  options.edidPreferredMode = -1;
  options.edidBlock = BoardSimMonitorEdid(monitor);
  return options;
}
