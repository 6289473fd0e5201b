// Reading and writing of configuration strings: the GUID/NAME/PATH header,
// OFFSET/WIDTH/VALUE elements, ALTCFG sections, hex numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace host_hii {

// A routing header "GUID=<32 hex>&NAME=<hex, 4 a character>&PATH=<hex>"
// found at [begin, end) of a string.
struct ConfigHeader {
  size_t begin = 0, end = 0;
  EFI_GUID guid = {};
  std::u16string name;
  std::vector<uint8_t> path;
};

// Reads the header at `pos`; false when it does not follow the syntax.
bool ReadConfigHeader(const std::u16string &text, size_t pos, ConfigHeader *out);

// Starts of the single requests or responses of a multi string: position 0
// and every "GUID=" that follows an '&'.
std::vector<size_t> SplitConfigs(const std::u16string &text);

// Hex digits from `pos` up to '&' or the end; false for none, a non-hex
// character, or a number above `max`.
bool ReadHexNumber(const std::u16string &text, size_t *pos, uint64_t max, uint64_t *value);
// The digits themselves (for VALUE=); false for none or a non-hex character.
bool ReadHexDigits(const std::u16string &text, size_t *pos, std::u16string *digits);

bool StartsWith(const std::u16string &text, size_t pos, const char16_t *prefix);
// Lower-case hex of a number, without leading zeros.
std::u16string HexNumber(uint64_t value);
// Lower-case hex of bytes taken as one little-endian number, most
// significant digit first (2 digits a byte).
std::u16string HexValue(const uint8_t *bytes, size_t size);
// Bytes of a little-endian number given as hex digits into `size` bytes;
// false when the number does not fit.
bool DecodeHexValue(const std::u16string &digits, uint8_t *out, size_t size);

// Bytes of a device path up to and including its end node; 0 when it is
// malformed within `limit` bytes.
size_t DevicePathSize(const void *path, size_t limit);

// A pool copy of a UCS-2 string, NUL-terminated; null on failure.
CHAR16 *PoolString(const std::u16string &text);

}  // namespace host_hii
