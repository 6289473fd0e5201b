// libFuzzer target: the DIMM driver's SPD decoder over data of any size and
// content (a valid CRC is put in when the first byte asks, so the fields
// behind the check are reached).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board_hardware.h"

static uint16_t Crc(const uint8_t *data, size_t count) {
  uint32_t crc = 0;
  for (size_t i = 0; i < count; i++) {
    crc ^= static_cast<uint32_t>(data[i]) << 8;
    for (int bit = 0; bit < 8; bit++) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return static_cast<uint16_t>(crc);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> spd(data + 1, data + size);
  if ((data[0] & 1) != 0 && spd.size() >= 128) {
    uint16_t crc = Crc(spd.data(), 126);
    spd[126] = static_cast<uint8_t>(crc);
    spd[127] = static_cast<uint8_t>(crc >> 8);
  }
  BoardSpdInfo info;
  (void)BoardDecodeSpd(spd.data(), spd.size(), &info);
  return 0;
}
