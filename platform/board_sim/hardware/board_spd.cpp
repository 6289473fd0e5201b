// The DIMMs' SPD data (DDR4 layout) and the DIMM information protocol that
// decodes it: maker (the module's part number), size and data rate.
#include <cstring>

#include "board_hardware.h"
#include "driver_runtime.h"

namespace {

// Makes and reads DDR4 SPD data, and answers per-slot queries from it. A query takes the slot's
// bytes from the current hardware config, decodes them and fills the caller's record, so a swapped
// module shows at the next call. The encoder and decoder share the checksum and the byte layout,
// so a change to one needs its match in the other. The board's hardware must be started before a
// query arrives.
constexpr size_t kSpdSize = 512;
constexpr size_t kPartNumber = 329, kPartNumberBytes = 20;

uint16_t SpdCrc(const uint8_t *data, size_t count) {
  uint32_t crc = 0;
  for (size_t i = 0; i < count; i++) {
    crc ^= static_cast<uint32_t>(data[i]) << 8;
    // Bits shifted past bit 15 stay in the wider variable but never matter: the test looks at bit
    // 15 alone and the final cast drops them.
    for (int bit = 0; bit < 8; bit++) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return static_cast<uint16_t>(crc);
}

DIMM_INFO_PROTOCOL gDimmProtocol;

EFI_STATUS EFIAPI GetDimmInfo(UINT8 slot, DIMM_INFO_RECORD *record) {
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  if (slot >= 4) return EFI_NOT_FOUND;
  const BoardDimm &dimm = BoardHardwareConfigNow().dimms[slot];
  if (!dimm.present) return EFI_NOT_FOUND;
  BoardSpdInfo info;
  // A fitted module with unreadable data gives a device error, which sets it apart from an empty
  // slot.
  if (!BoardDecodeSpd(dimm.spd.data(), dimm.spd.size(), &info)) return EFI_DEVICE_ERROR;
  memset(record, 0, sizeof(*record));
  // Leaves room for one CHAR16, which the cleared record supplies as the terminator.
  size_t chars = std::min(info.maker.size(), sizeof(record->MakerName) / sizeof(CHAR16) - 1);
  memcpy(record->MakerName, info.maker.data(), chars * sizeof(CHAR16));
  record->SizeMb = info.sizeMb;
  record->SpeedMhz = info.speedMhz;
  return EFI_SUCCESS;
}

}  // namespace

bool BoardDecodeSpd(const uint8_t *spd, size_t size, BoardSpdInfo *info) {
  if (spd == nullptr || info == nullptr || size < kSpdSize) return false;
  if (spd[2] != 0x0C) return false;
  // The checksum covers bytes 0-125 and is stored low byte first. The part number lies outside it.
  if (SpdCrc(spd, 126) != static_cast<uint16_t>(spd[126] | (spd[127] << 8))) return false;
  unsigned density = spd[4] & 0x0F;
  unsigned widthCode = spd[12] & 0x07, busCode = spd[13] & 0x07;
  if (density > 7 || widthCode > 3 || busCode > 3) return false;
  // Density code 5 gives 8192 Mb, an 8 Gb die.
  uint64_t dieMbits = 256ULL << density;
  uint64_t width = 4ULL << widthCode, bus = 8ULL << busCode;
  uint64_t ranks = ((spd[12] >> 3) & 0x07) + 1;
  // Stacked dies count as logical ranks.
  if ((spd[6] & 0x80) != 0 && (spd[6] & 0x03) == 0x02) ranks *= ((spd[6] >> 4) & 0x07) + 1;
  // The clock period is a count of 125 ps units plus a signed correction in ps: 6 units and -68
  // make 682 ps.
  int tck = spd[18] * 125 + static_cast<int8_t>(spd[125]);
  if (tck <= 0) return false;
  // An 8192 Mb die is 1024 MB; eight 8-bit devices fill a 64-bit bus, and two ranks make 16384 MB.
  info->sizeMb = dieMbits / 8 * (bus / width) * ranks;
  // The data rate, named by the nearest standard speed grade as firmware
  // shows it (2666 for a 750 ps clock).
  uint64_t rate = static_cast<uint64_t>((2000000 + tck / 2) / tck);
  static const uint64_t kGrades[] = {1600, 1866, 2133, 2400, 2666, 2933, 3200, 3466, 3600, 3733, 4000, 4266, 4400, 4800};
  // The grades lie more than 20 apart, so at most one matches; a rate near none of them is kept as
  // computed.
  for (uint64_t grade : kGrades) {
    if (rate + 10 >= grade && rate <= grade + 10) rate = grade;
  }
  info->speedMhz = rate;
  info->maker.clear();
  for (size_t i = 0; i < kPartNumberBytes; i++) {
    uint8_t c = spd[kPartNumber + i];
    // Unprintable bytes become spaces, so zero padding at the end is trimmed along with real
    // blanks.
    info->maker.push_back(c >= 0x20 && c < 0x7F ? c : u' ');
  }
  while (!info->maker.empty() && info->maker.back() == u' ') info->maker.pop_back();
  if (info->maker.empty()) info->maker = u"Unknown";
  return true;
}

// The data rate must not be zero, as the clock period is found by dividing by it.
std::vector<uint8_t> BoardMakeSpd(unsigned dieGbits, unsigned deviceWidth, unsigned ranks, unsigned megaTransfers,
                                  const std::string &part) {
  std::vector<uint8_t> spd(kSpdSize, 0);
  spd[0] = 0x23;
  spd[1] = 0x11;
  spd[2] = 0x0C;
  spd[3] = 0x02;  // unbuffered DIMM
  unsigned density = 0;
  while ((256u << density) < dieGbits * 1024u && density < 7) density++;
  spd[4] = static_cast<uint8_t>(density);
  unsigned widthCode = deviceWidth == 16 ? 2 : deviceWidth == 8 ? 1 : 0;
  spd[12] = static_cast<uint8_t>(widthCode | ((ranks - 1) & 7) << 3);
  spd[13] = 0x03;  // 64-bit bus
  int tck = static_cast<int>((2000000 + megaTransfers / 2) / megaTransfers);
  // Rounds up so that the correction is between -124 and 0 and fits a signed byte. At 2933 MT/s
  // the period is 682 ps, stored as 6 units and -68.
  int medium = (tck + 124) / 125;
  spd[18] = static_cast<uint8_t>(medium);
  spd[125] = static_cast<uint8_t>(static_cast<int8_t>(tck - medium * 125));
  for (size_t i = 0; i < kPartNumberBytes; i++) spd[kPartNumber + i] = i < part.size() ? part[i] : ' ';
  // Computed after byte 125 is set, since that byte is the last one covered.
  uint16_t crc = SpdCrc(spd.data(), 126);
  spd[126] = static_cast<uint8_t>(crc);
  spd[127] = static_cast<uint8_t>(crc >> 8);
  return spd;
}

EFI_STATUS BoardDimmProtocolStart() {
  gDimmProtocol.GetDimmInfo = GetDimmInfo;
  return BoardInstallOnNewHandle(DIMM_INFO_PROTOCOL_GUID, &gDimmProtocol) ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
