// Configuration-string syntax (see config_string.h).
#include "config_string.h"

#include <cstring>

#include "hii_internal.h"
#include "uefi/protocols/device_path.h"

namespace host_hii {

namespace {

// Both letter cases count, so 'a' and 'A' each give 10; -1 marks a character that is not a hex
// digit.
int HexDigit(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

// Hex digits from `pos` to the next '&' or the end, at `pos` on return.
bool HexRun(const std::u16string &text, size_t *pos, std::u16string *digits) {
  size_t start = *pos;
  while (*pos < text.size() && text[*pos] != u'&') {
    // On a bad character `pos` stays there and `digits` keeps its old content. An empty run still
    // succeeds, which lets a header carry an empty NAME or PATH.
    if (HexDigit(text[*pos]) < 0) return false;
    ++*pos;
  }
  digits->assign(text, start, *pos - start);
  return true;
}

// Pairs of hex digits as bytes in order.
std::vector<uint8_t> HexBytes(const std::u16string &digits) {
  std::vector<uint8_t> bytes;
  // An odd last digit would be dropped, so ReadConfigHeader checks the digit count before it calls
  // this.
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(HexDigit(digits[i]) << 4 | HexDigit(digits[i + 1])));
  return bytes;
}

}  // namespace

bool StartsWith(const std::u16string &text, size_t pos, const char16_t *prefix) {
  size_t n = std::char_traits<char16_t>::length(prefix);
  // compare() throws for a position past the end, hence the test before it; text shorter than the
  // prefix just compares unequal.
  return pos <= text.size() && text.compare(pos, n, prefix) == 0;
}

bool ReadConfigHeader(const std::u16string &text, size_t pos, ConfigHeader *out) {
  out->begin = pos;
  std::u16string digits;
  if (!StartsWith(text, pos, u"GUID=")) return false;
  pos += 5;
  if (!HexRun(text, &pos, &digits) || digits.size() != 32) return false;
  std::vector<uint8_t> guid = HexBytes(digits);
  // The 32 digits are the 16 GUID bytes in memory order, so they are copied without swapping the
  // integer fields.
  memcpy(&out->guid, guid.data(), sizeof(EFI_GUID));
  if (!StartsWith(text, pos, u"&NAME=")) return false;
  pos += 6;
  // Four digits make one character: "00410042" becomes "AB".
  if (!HexRun(text, &pos, &digits) || digits.size() % 4 != 0) return false;
  out->name.clear();
  for (size_t i = 0; i < digits.size(); i += 4)
    out->name.push_back(static_cast<char16_t>(HexDigit(digits[i]) << 12 | HexDigit(digits[i + 1]) << 8 |
                                              HexDigit(digits[i + 2]) << 4 | HexDigit(digits[i + 3])));
  if (!StartsWith(text, pos, u"&PATH=")) return false;
  pos += 6;
  if (!HexRun(text, &pos, &digits) || digits.size() % 2 != 0) return false;
  out->path = HexBytes(digits);
  out->end = pos;
  return true;
}

std::vector<size_t> SplitConfigs(const std::u16string &text) {
  std::vector<size_t> starts{0};
  // The '&' is a separator and belongs to neither part: "GUID=A&GUID=B" gives the starts 0 and 7.
  for (size_t pos = text.find(u"&GUID="); pos != std::u16string::npos; pos = text.find(u"&GUID=", pos + 1))
    starts.push_back(pos + 1);
  return starts;
}

bool ReadHexDigits(const std::u16string &text, size_t *pos, std::u16string *digits) {
  return HexRun(text, pos, digits) && !digits->empty();
}

bool ReadHexNumber(const std::u16string &text, size_t *pos, uint64_t max, uint64_t *value) {
  std::u16string digits;
  if (!ReadHexDigits(text, pos, &digits)) return false;
  uint64_t v = 0;
  for (char16_t ch : digits) {
    // Checked before the shift so that `v` cannot overflow. With max 0xFFFF, "1000" is accepted,
    // but a fifth digit finds 0x1000 above 0xFFF and fails; leading zeros never trip it.
    if (v > (max >> 4)) return false;
    v = v << 4 | static_cast<uint64_t>(HexDigit(ch));
  }
  // Needed when `max` does not end in F digits: for 0x25, "2f" passes the loop but is too large.
  if (v > max) return false;
  *value = v;
  return true;
}

std::u16string HexNumber(uint64_t value) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  // The body runs once even for 0, which gives "0" rather than an empty string.
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return out;
}

std::u16string HexValue(const uint8_t *bytes, size_t size) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  // Walks from the last byte down, so the bytes 34 12 give "1234".
  for (size_t i = size; i > 0; --i) {
    out.push_back(kDigits[bytes[i - 1] >> 4]);
    out.push_back(kDigits[bytes[i - 1] & 0xF]);
  }
  return out;
}

// Digits beyond the field's width must be leading zeros.
bool DecodeHexValue(const std::u16string &digits, uint8_t *out, size_t size) {
  // Cleared first because the digits are OR-ed in and a short number leaves the upper bytes unset.
  memset(out, 0, size);
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    size_t nibble = n - 1 - i;  // 0 = least significant
    int d = HexDigit(digits[i]);
    // For a one-byte field "0012" fits and "100" does not.
    if (nibble / 2 >= size) {
      if (d != 0) return false;
      continue;
    }
    out[nibble / 2] |= static_cast<uint8_t>(nibble % 2 ? d << 4 : d);
  }
  return true;
}

size_t DevicePathSize(const void *path, size_t limit) {
  const uint8_t *p = static_cast<const uint8_t *>(path);
  size_t pos = 0;
  while (limit - pos >= 4) {
    uint16_t length = Get16(p + pos + 2);
    // A length below 4 cannot cover the node header, and 0 would loop forever. The upper bound
    // keeps `pos` within `limit`, so the subtraction above cannot wrap.
    if (length < 4 || length > limit - pos) return 0;
    bool end = p[pos] == END_DEVICE_PATH_TYPE && p[pos + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    pos += length;
    // Only the end-entire node stops the walk; an end-of-instance node is stepped over, so a
    // multi-instance path is measured whole.
    if (end) return pos;
  }
  return 0;
}

CHAR16 *PoolString(const std::u16string &text) {
  auto *out = static_cast<CHAR16 *>(PoolAllocate(2 * (text.size() + 1)));
  if (out != nullptr) memcpy(out, text.c_str(), 2 * (text.size() + 1));
  return out;
}

}  // namespace host_hii
