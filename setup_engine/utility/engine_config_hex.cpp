// Hexadecimal encodings of HII configuration strings: numbers, UCS-2
// character groups and byte runs.
#include <cstring>

#include "engine_utility.h"

namespace {

const CHAR16 kUpperDigits[] = u"0123456789ABCDEF";
const CHAR16 kLowerDigits[] = u"0123456789abcdef";

// Value of a hex digit of either case, or -1.
int HexValue(CHAR16 c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Counts the leading hex digits, stores the count and the bytes they need, and
// decides whether the caller's buffer takes them. Returns EFI_SUCCESS with
// *bytes set when decoding may go on, or the status to return at once.
EFI_STATUS MeasureDigits(const UINT8 *buffer, UINTN *size, const CHAR16 *text, UINTN *digitCount, UINTN *digits,
                         UINTN *bytes) {
  if (size == nullptr || text == nullptr) return EFI_INVALID_PARAMETER;
  UINTN count = 0;
  while (HexValue(text[count]) >= 0) ++count;
  if (digitCount != nullptr) *digitCount = count;
  UINTN needed = (count + 1) / 2;
  UINTN available = *size;
  *size = needed;
  *digits = count;
  *bytes = needed;
  if (needed == 0) return EFI_SUCCESS;
  if (available < needed) return EFI_BUFFER_TOO_SMALL;
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

// Writes the four hex digits of a character, most significant first.
void WriteCharacterDigits(CHAR16 *text, CHAR16 character, const CHAR16 *digits) {
  for (int shift = 12, index = 0; shift >= 0; shift -= 4, ++index) text[index] = digits[(character >> shift) & 0xF];
}

}  // namespace

// HexStringToBuffer: the digits are one little-endian number, so the last
// digit is the low nibble of byte 0. buffer, size: the output and its room;
// digitCount: receives the digits read. Returns EFI_BUFFER_TOO_SMALL when
// *size (then the bytes needed) is too small.
EFI_STATUS HexStringToBuffer(UINT8 *buffer, UINTN *size, const CHAR16 *text, UINTN *digitCount) {
  UINTN digits = 0;
  UINTN bytes = 0;
  EFI_STATUS status = MeasureDigits(buffer, size, text, digitCount, &digits, &bytes);
  if (EFI_ERROR(status) || bytes == 0) return status;
  memset(buffer, 0, bytes);
  for (UINTN fromEnd = 0; fromEnd < digits; ++fromEnd) {
    UINT8 nibble = static_cast<UINT8>(HexValue(text[digits - 1 - fromEnd]));
    buffer[fromEnd / 2] |= (fromEnd & 1) ? static_cast<UINT8>(nibble << 4) : nibble;
  }
  return EFI_SUCCESS;
}

// HexGroupsToBytes: each four digits are one UCS-2 character, stored low byte
// first. A short last group fills only the bytes the size rule gives it.
EFI_STATUS HexGroupsToBytes(UINT8 *buffer, UINTN *size, const CHAR16 *text, UINTN *digitCount) {
  UINTN digits = 0;
  UINTN bytes = 0;
  EFI_STATUS status = MeasureDigits(buffer, size, text, digitCount, &digits, &bytes);
  if (EFI_ERROR(status) || bytes == 0) return status;
  memset(buffer, 0, bytes);
  for (UINTN index = 0; index < digits; ++index) {
    UINTN group = index / 4;
    UINTN place = index % 4;  // 0 and 1: the high byte; 2 and 3: the low byte
    UINTN target = group * 2 + (place < 2 ? 1 : 0);
    if (target >= bytes) continue;
    UINT8 nibble = static_cast<UINT8>(HexValue(text[index]));
    buffer[target] |= (place % 2 == 0) ? static_cast<UINT8>(nibble << 4) : nibble;
  }
  return EFI_SUCCESS;
}

// BytesToHexReversed: fills text[endIndex - 2 x count, endIndex) with the
// bytes as a little-endian number and terminates it. size: receives
// endIndex + 1.
VOID BytesToHexReversed(CHAR16 *text, UINTN *size, const UINT8 *bytes, UINTN count, UINTN endIndex) {
  if (text == nullptr || (bytes == nullptr && count != 0) || endIndex / 2 < count) return;
  CHAR16 *digit = text + endIndex;
  *digit = 0;
  for (UINTN index = 0; index < count; ++index) {
    *--digit = kUpperDigits[bytes[index] & 0xF];
    *--digit = kUpperDigits[bytes[index] >> 4];
  }
  if (size != nullptr) *size = endIndex + 1;
}

// ValueToConfigHex: a value of more than 8 bytes is a string and is read no
// further than its own bytes even when it lacks a zero. text: receives the
// pool text; size: its bytes with the zero. EFI_OUT_OF_RESOURCES when the
// text cannot be allocated.
EFI_STATUS ValueToConfigHex(CHAR16 **text, UINTN *size, const UINT8 *bytes, UINTN count) {
  if (text == nullptr || size == nullptr || (bytes == nullptr && count != 0)) return EFI_INVALID_PARAMETER;
  if (count <= 8) {
    UINTN textBytes = 4 * count + 2;
    CHAR16 *out = static_cast<CHAR16 *>(AllocZeroedPool(textBytes));
    if (out == nullptr) return EFI_OUT_OF_RESOURCES;
    UINTN characters = 0;
    BytesToHexReversed(out, &characters, bytes, count, 2 * count);
    *text = out;
    *size = textBytes;
    return EFI_SUCCESS;
  }
  UINTN characters = 0;
  CHAR16 character = 0;
  while (characters < count / 2) {
    memcpy(&character, bytes + characters * 2, sizeof(character));
    if (character == 0) break;
    ++characters;
  }
  UINTN textBytes = 8 * characters + 2;
  CHAR16 *out = static_cast<CHAR16 *>(AllocZeroedPool(textBytes));
  if (out == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINTN index = 0; index < characters; ++index) {
    memcpy(&character, bytes + index * 2, sizeof(character));
    WriteCharacterDigits(out + index * 4, character, kUpperDigits);
  }
  *text = out;
  *size = textBytes;
  return EFI_SUCCESS;
}

// StringToConfigHex: four lower-case digits a character. text, size: the
// output and its room in bytes, which receives the bytes needed when short.
EFI_STATUS StringToConfigHex(CHAR16 *text, UINTN *size, const CHAR16 *string) {
  if (size == nullptr || string == nullptr) return EFI_INVALID_PARAMETER;
  const UINTN length = StringLength(string);
  UINTN needed = 8 * length + 2;
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (text == nullptr) return EFI_INVALID_PARAMETER;
  for (UINTN index = 0; index < length; ++index) WriteCharacterDigits(text + index * 4, string[index], kLowerDigits);
  text[4 * length] = 0;
  return EFI_SUCCESS;
}

// BytesToConfigHex: the bytes in memory order, two lower-case digits each,
// then a zero; `text` needs 2 x count + 1 characters.
EFI_STATUS BytesToConfigHex(CHAR16 *text, const UINT8 *bytes, UINTN count) {
  if (text == nullptr || (bytes == nullptr && count != 0)) return EFI_INVALID_PARAMETER;
  for (UINTN index = 0; index < count; ++index) {
    text[index * 2] = kLowerDigits[bytes[index] >> 4];
    text[index * 2 + 1] = kLowerDigits[bytes[index] & 0xF];
  }
  text[count * 2] = 0;
  return EFI_SUCCESS;
}
