// UCS-2 and ASCII string helpers, decimal parsing and digit generation.
#include <cstring>

#include "engine_utility.h"

UINTN StringLength(const CHAR16 *text) {
  UINTN length = 0;
  while (text != nullptr && text[length] != 0) ++length;
  return length;
}

// AppendString: copies `source` with its zero over the zero of `destination`.
VOID AppendString(CHAR16 *destination, const CHAR16 *source) {
  if (destination == nullptr || source == nullptr) return;
  CHAR16 *end = destination + StringLength(destination);
  memcpy(end, source, (StringLength(source) + 1) * sizeof(CHAR16));
}

// CompareStringsN: walks both strings for at most `count` characters and
// returns the difference at the first mismatch (a zero counts as a character).
INTN CompareStringsN(const CHAR16 *a, const CHAR16 *b, UINTN count) {
  for (UINTN index = 0; index < count; ++index) {
    if (a[index] != b[index]) return static_cast<INTN>(a[index]) - static_cast<INTN>(b[index]);
    if (a[index] == 0) return 0;
  }
  return 0;
}

// FindSubString: tries each start position in turn, so a partial match never
// hides a match that begins inside it.
CHAR16 *FindSubString(const CHAR16 *string, const CHAR16 *pattern) {
  if (string == nullptr || pattern == nullptr) return nullptr;
  for (const CHAR16 *start = string;; ++start) {
    UINTN matched = 0;
    while (pattern[matched] != 0 && start[matched] == pattern[matched]) ++matched;
    if (pattern[matched] == 0) return const_cast<CHAR16 *>(start);
    if (*start == 0) return nullptr;
  }
}

// DuplicateString: pool copy with the terminating zero; null for null.
CHAR16 *DuplicateString(const CHAR16 *string) {
  if (string == nullptr) return nullptr;
  UINTN bytes = (StringLength(string) + 1) * sizeof(CHAR16);
  CHAR16 *copy = static_cast<CHAR16 *>(AllocBootPool(bytes));
  if (copy != nullptr) memcpy(copy, string, bytes);
  return copy;
}

// AsciiStrDup: pool copy of an ASCII string; null for null.
CHAR8 *AsciiStrDup(const CHAR8 *string) {
  if (string == nullptr) return nullptr;
  UINTN bytes = strlen(string) + 1;
  CHAR8 *copy = static_cast<CHAR8 *>(AllocBootPool(bytes));
  if (copy != nullptr) memcpy(copy, string, bytes);
  return copy;
}

// AsciiToUnicodeDup: widens each byte (as unsigned) into a pool string.
CHAR16 *AsciiToUnicodeDup(const CHAR8 *string) {
  if (string == nullptr) return nullptr;
  UINTN length = strlen(string);
  CHAR16 *copy = static_cast<CHAR16 *>(AllocBootPool((length + 1) * sizeof(CHAR16)));
  if (copy == nullptr) return nullptr;
  for (UINTN index = 0; index <= length; ++index) copy[index] = static_cast<UINT8>(string[index]);
  return copy;
}

// UnicodeToAsciiDup: keeps the low byte of each character.
CHAR8 *UnicodeToAsciiDup(const CHAR16 *string) {
  if (string == nullptr) return nullptr;
  UINTN length = StringLength(string);
  CHAR8 *copy = static_cast<CHAR8 *>(AllocZeroedPool(length + 1));
  if (copy == nullptr) return nullptr;
  for (UINTN index = 0; index < length; ++index) copy[index] = static_cast<CHAR8>(string[index] & 0xFF);
  return copy;
}

// ParseDecimal: every digit is consumed even past an overflow, so *end always
// lands on the first non-digit; the value saturates at the INT32 limits.
INT32 ParseDecimal(const CHAR16 *text, const CHAR16 **end) {
  if (text == nullptr) {
    if (end != nullptr) *end = nullptr;
    return 0;
  }
  while (*text == u' ' || *text == u'\t') ++text;
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
  const UINT64 ceiling = negative ? 0x80000000ULL : 0x7FFFFFFFULL;
  UINT64 magnitude = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    if (magnitude <= ceiling) magnitude = magnitude * 10 + (*text - u'0');
  }
  if (end != nullptr) *end = text;
  if (magnitude > ceiling) magnitude = ceiling;
  return negative ? static_cast<INT32>(-static_cast<INT64>(magnitude)) : static_cast<INT32>(magnitude);
}

// ValueToDigits: digits come out least significant first, so callers copy
// them backwards from the returned position.
CHAR16 *ValueToDigits(INT64 value, CHAR16 *buffer, UINTN base, BOOLEAN is64Bit) {
  if (buffer == nullptr || base < 2 || base > 16) return nullptr;
  if (!is64Bit) value = static_cast<INT32>(value);
  bool negative = base == 10 && value < 0;
  UINT64 magnitude;
  if (negative) {
    magnitude = 0 - static_cast<UINT64>(value);
  } else if (!is64Bit) {
    magnitude = static_cast<UINT32>(value);
  } else {
    magnitude = static_cast<UINT64>(value);
  }
  CHAR16 *next = buffer;
  do {
    *next++ = u"0123456789abcdef"[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) *next++ = u'-';
  return next - 1;
}
