// Checked parsing of driver configuration strings (see config_string.h).
#include "config_string.h"

namespace {

// The longest string looked at; a driver's answer beyond it is refused.
constexpr UINTN kMaxConfigChars = 0x100000;

UINTN Length(const char *text) {
  UINTN n = 0;
  while (text[n] != 0) n++;
  return n;
}

// Number of hex digits at `at`.
UINTN HexRun(const CHAR16 *at) {
  UINTN n = 0;
  while (n < kMaxConfigChars && ConfigHexDigit(at[n]) >= 0) n++;
  return n;
}

// A field ends at the string's end or at the '&' of the next field.
BOOLEAN FieldEnds(CHAR16 ch) { return ch == 0 || ch == u'&'; }

// A hex number of at most 16 digits; leading zeros beyond 16 are refused as
// an overflow as well, since a driver never sends them.
BOOLEAN ReadNumber(const CHAR16 **at, UINT64 *value) {
  UINTN digits = HexRun(*at);
  if (digits == 0 || digits > 16 || !FieldEnds((*at)[digits])) return FALSE;
  UINT64 v = 0;
  for (UINTN i = 0; i < digits; i++) v = v << 4 | static_cast<UINT64>(ConfigHexDigit((*at)[i]));
  *value = v;
  *at += digits;
  return TRUE;
}

struct Block {
  UINT64 Offset;
  UINT64 Width;
  const CHAR16 *Digits;
  UINTN DigitCount;
};

// Walks `text`, handing each block to `visit` as it is read; a refusal can
// come after earlier blocks were visited, so writers check first.
template <typename Visit>
EFI_STATUS Walk(const CHAR16 *text, UINT64 storeSize, UINTN *blockCount, Visit visit) {
  if (text == nullptr) return EFI_INVALID_PARAMETER;
  const CHAR16 *at = text;
  if (!ConfigTextStartsWith(at, "GUID=")) return EFI_INVALID_PARAMETER;
  at += 5;
  if (HexRun(at) != 32 || at[32] != u'&') return EFI_INVALID_PARAMETER;
  at += 32;
  if (!ConfigTextStartsWith(at, "&NAME=")) return EFI_INVALID_PARAMETER;
  at += 6;
  UINTN nameDigits = HexRun(at);
  if (nameDigits % 4 != 0 || at[nameDigits] != u'&') return EFI_INVALID_PARAMETER;
  at += nameDigits;
  if (!ConfigTextStartsWith(at, "&PATH=")) return EFI_INVALID_PARAMETER;
  at += 6;
  UINTN pathDigits = HexRun(at);
  if (pathDigits == 0 || pathDigits % 2 != 0 || !FieldEnds(at[pathDigits])) return EFI_INVALID_PARAMETER;
  at += pathDigits;
  UINTN count = 0;
  while (*at != 0) {
    if (ConfigTextStartsWith(at, "&ALTCFG=") || ConfigTextStartsWith(at, "&GUID=")) break;
    if (!ConfigTextStartsWith(at, "&OFFSET=")) return EFI_INVALID_PARAMETER;
    at += Length("&OFFSET=");
    Block block = {};
    if (!ReadNumber(&at, &block.Offset)) return EFI_INVALID_PARAMETER;
    if (!ConfigTextStartsWith(at, "&WIDTH=")) return EFI_INVALID_PARAMETER;
    at += Length("&WIDTH=");
    if (!ReadNumber(&at, &block.Width) || block.Width == 0) return EFI_INVALID_PARAMETER;
    if (block.Offset > storeSize || block.Width > storeSize - block.Offset) return EFI_INVALID_PARAMETER;
    if (!ConfigTextStartsWith(at, "&VALUE=")) return EFI_INVALID_PARAMETER;
    at += Length("&VALUE=");
    block.Digits = at;
    block.DigitCount = HexRun(at);
    if (block.DigitCount == 0 || block.DigitCount % 2 != 0 || block.DigitCount / 2 > block.Width ||
        !FieldEnds(at[block.DigitCount])) {
      return EFI_INVALID_PARAMETER;
    }
    at += block.DigitCount;
    count++;
    visit(block);
  }
  if (blockCount != nullptr) *blockCount = count;
  return EFI_SUCCESS;
}

// Writes a block's digits as `width` little-endian bytes (upper bytes the
// digits leave out are zero).
VOID DecodeBlock(const Block &block, UINT8 *out) {
  for (UINT64 i = 0; i < block.Width; i++) out[i] = 0;
  for (UINTN i = 0; i < block.DigitCount; i++) {
    UINTN nibble = block.DigitCount - 1 - i;  // 0 is the least significant
    UINT8 digit = static_cast<UINT8>(ConfigHexDigit(block.Digits[i]));
    out[nibble / 2] = static_cast<UINT8>(out[nibble / 2] | (nibble % 2 != 0 ? digit << 4 : digit));
  }
}

}  // namespace

INT32 ConfigHexDigit(CHAR16 ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

BOOLEAN ConfigTextStartsWith(const CHAR16 *at, const char *prefix) {
  for (; *prefix != 0; prefix++, at++) {
    if (*at != static_cast<CHAR16>(*prefix)) return FALSE;
  }
  return TRUE;
}

EFI_STATUS CheckConfigString(const CHAR16 *text, UINT64 storeSize, UINTN *blockCount) {
  return Walk(text, storeSize, blockCount, [](const Block &) {});
}

EFI_STATUS ApplyConfigString(const CHAR16 *text, UINT8 *store, UINT64 storeSize) {
  if (store == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = CheckConfigString(text, storeSize, nullptr);
  if (EFI_ERROR(status)) return status;
  return Walk(text, storeSize, nullptr, [store](const Block &block) { DecodeBlock(block, store + block.Offset); });
}

EFI_STATUS ReadConfigBlock(const CHAR16 *text, UINT64 storeSize, UINT64 offset, UINT64 width, UINT8 *out) {
  if (out == nullptr || width == 0) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = CheckConfigString(text, storeSize, nullptr);
  if (EFI_ERROR(status)) return status;
  BOOLEAN found = FALSE;
  Walk(text, storeSize, nullptr, [&](const Block &block) {
    if (!found && block.Offset == offset && block.Width == width) {
      DecodeBlock(block, out);
      found = TRUE;
    }
  });
  return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}
