#include "edid_block.h"

#include <cstring>

namespace host_console {

namespace {

// Three letters packed five bits each, A = 1, big-endian.
void PutManufacturer(uint8_t *block, const char id[3]) {
  uint16_t packed = static_cast<uint16_t>(((id[0] - 'A' + 1) << 10) | ((id[1] - 'A' + 1) << 5) | (id[2] - 'A' + 1));
  block[8] = static_cast<uint8_t>(packed >> 8);
  block[9] = static_cast<uint8_t>(packed);
}

// A display descriptor (tag 0xFC name, 0xFD range limits, 0x10 dummy): 18
// bytes, the text ended by a line feed and padded with spaces.
void PutTextDescriptor(uint8_t *d, uint8_t tag, const char *text) {
  std::memset(d, 0, 18);
  d[3] = tag;
  size_t n = std::strlen(text);
  for (size_t i = 0; i < 13; ++i) d[5 + i] = i < n ? static_cast<uint8_t>(text[i]) : (i == n ? 0x0A : 0x20);
}

}  // namespace

// The preferred timing uses reduced blanking (160 pixels, 35 lines) so the
// pixel clock of every mode up to 4K fits the 16-bit field.
std::array<uint8_t, 128> BuildEdid(uint32_t width, uint32_t height) {
  std::array<uint8_t, 128> edid{};
  uint8_t *b = edid.data();
  static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(b, kHeader, 8);
  PutManufacturer(b, "HST");
  b[10] = 0x01;  // product code
  b[12] = 0x01;  // serial number
  b[16] = 1;     // week
  b[17] = 36;    // year - 1990
  b[18] = 1;
  b[19] = 4;     // EDID 1.4
  b[20] = 0x80;  // digital input
  b[21] = 52;    // image size, cm
  b[22] = 29;
  b[23] = 120;   // gamma 2.2
  b[24] = 0x06;  // sRGB, first detailed timing is the preferred one
  static const uint8_t kChroma[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
  std::memcpy(b + 25, kChroma, 10);
  b[35] = 0x21;  // 640x480@60, 800x600@60
  b[36] = 0x08;  // 1024x768@60
  for (int i = 38; i < 54; ++i) b[i] = 0x01;  // no standard timings

  const uint32_t hBlank = 160, vBlank = 35, hFront = 48, hSync = 32, vFront = 3, vSync = 5;
  const uint32_t clock = static_cast<uint32_t>((uint64_t(width) + hBlank) * (height + vBlank) * 60 / 10000);
  const uint32_t hMm = 527, vMm = 296;
  uint8_t *t = b + 54;
  t[0] = static_cast<uint8_t>(clock);
  t[1] = static_cast<uint8_t>(clock >> 8);
  t[2] = static_cast<uint8_t>(width);
  t[3] = static_cast<uint8_t>(hBlank);
  t[4] = static_cast<uint8_t>(((width >> 8) & 0x0F) << 4 | ((hBlank >> 8) & 0x0F));
  t[5] = static_cast<uint8_t>(height);
  t[6] = static_cast<uint8_t>(vBlank);
  t[7] = static_cast<uint8_t>(((height >> 8) & 0x0F) << 4 | ((vBlank >> 8) & 0x0F));
  t[8] = static_cast<uint8_t>(hFront);
  t[9] = static_cast<uint8_t>(hSync);
  t[10] = static_cast<uint8_t>((vFront & 0x0F) << 4 | (vSync & 0x0F));
  t[11] = 0;
  t[12] = static_cast<uint8_t>(hMm);
  t[13] = static_cast<uint8_t>(vMm);
  t[14] = static_cast<uint8_t>(((hMm >> 8) & 0x0F) << 4 | ((vMm >> 8) & 0x0F));
  t[17] = 0x1E;  // digital separate sync, both polarities positive

  PutTextDescriptor(b + 72, 0xFC, "HOST DISPLAY");
  uint8_t *range = b + 90;
  std::memset(range, 0, 18);
  range[3] = 0xFD;
  range[5] = 56;   // vertical Hz min / max
  range[6] = 76;
  range[7] = 30;   // horizontal kHz min / max
  range[8] = 140;
  range[9] = static_cast<uint8_t>(clock / 1000 + 1 > 255 ? 255 : clock / 1000 + 1);  // 10 MHz units
  range[10] = 0x01;  // range limits only
  range[11] = 0x0A;
  for (int i = 12; i < 18; ++i) range[i] = 0x20;
  std::memset(b + 108, 0, 18);
  b[111] = 0x10;  // dummy descriptor

  uint8_t sum = 0;
  for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  b[127] = static_cast<uint8_t>(0x100 - sum);
  return edid;
}

}  // namespace host_console
