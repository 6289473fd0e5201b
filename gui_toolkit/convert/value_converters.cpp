// The value converters.
#include "value_converters.h"

#include <cstring>

#include "engine_utility.h"

namespace {

// These range tests rely on the type constants of each family being numbered without gaps, from 8
// to 64 bits.
BOOLEAN IsUnsignedType(INT32 type) { return type >= GUI_VALUE_UINT8 && type <= GUI_VALUE_UINT64; }
BOOLEAN IsSignedType(INT32 type) { return type >= GUI_VALUE_INT8 && type <= GUI_VALUE_INT64; }
BOOLEAN IsIntegerType(INT32 type) { return IsUnsignedType(type) || IsSignedType(type); }
BOOLEAN IsStringType(INT32 type) {
  return type == GUI_VALUE_STRING || type == GUI_VALUE_OPTION_STRING || type == GUI_VALUE_STRING_114 ||
         type == GUI_VALUE_STRING_115;
}

// `characters` includes the terminator. The pool is zeroed, so callers that fill fewer characters
// need not write one.
CHAR16 *NewText(UINTN characters) { return static_cast<CHAR16 *>(AllocZeroedPool(characters * sizeof(CHAR16))); }

CHAR16 *CopyText(const CHAR16 *text) {
  UINTN length = 0;
  while (text[length] != 0) ++length;
  CHAR16 *copy = NewText(length + 1);
  if (copy != nullptr) memcpy(copy, text, length * sizeof(CHAR16));
  return copy;
}

VOID Reverse(CHAR16 *text, UINTN length) {
  for (UINTN i = 0; i < length / 2; ++i) {
    CHAR16 c = text[i];
    text[i] = text[length - 1 - i];
    text[length - 1 - i] = c;
  }
}

// Magnitude digits least significant first, then the sign, then reversed.
VOID DecimalText(UINT64 magnitude, BOOLEAN negative, CHAR16 *buffer) {
  UINTN used = 0;
  // The body runs at least once, so that zero gives "0" and not an empty text.
  do {
    buffer[used++] = CHAR16(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) buffer[used++] = u'-';
  buffer[used] = 0;
  Reverse(buffer, used);
}

UINT32 DigitsOf(UINT64 v, UINT32 base) {
  UINT32 digits = 0;
  for (; v != 0; v /= base) ++digits;
  return digits;
}

INT32 DigitValue(CHAR16 c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// As the C library's conversions: leading blanks, an optional sign,
// digits up to the first other character, saturating at the range's ends
// (a long long's, or for the unsigned types an unsigned long long's, whose
// minus sign negates modulo 2^64). Characters outside ASCII are never
// digits.
UINT64 ParseDecimal(const CHAR16 *text, BOOLEAN unsignedRange) {
  while (*text == u' ' || (*text >= u'\t' && *text <= u'\r')) ++text;
  BOOLEAN negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  // A negative number may reach 2^63, one more than a positive one, so that the lowest INT64
  // parses without saturating.
  UINT64 limit = unsignedRange ? UINT64_MAX : (negative ? UINT64(INT64_MAX) + 1 : UINT64(INT64_MAX));
  UINT64 magnitude = 0;
  BOOLEAN saturated = FALSE;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    UINT64 digit = *text - u'0';
    // Tests magnitude * 10 + digit > limit without computing the product, which could wrap. For
    // the INT64 limit ending in 5807, a magnitude ending in 580 accepts 7, as (limit - 7) / 10
    // also ends in 580; with 8 the quotient ends in 579 and the value saturates.
    if (saturated || magnitude > (limit - digit) / 10) {
      saturated = TRUE;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  // An unsigned text that overflows gives the maximum even after a minus sign; the negation below
  // applies only to values in range, where "-1" becomes 2^64 - 1.
  if (saturated) return unsignedRange ? UINT64_MAX : (negative ? UINT64(INT64_MIN) : UINT64(INT64_MAX));
  return negative ? 0 - magnitude : magnitude;
}

// An EFI_TIME's fields read as the record lays them out.
UINT16 Year(const UINT8 *t) { return UINT16(t[0] | t[1] << 8); }

}  // namespace

VOID IntToDecimalText(INT64 v, CHAR16 *buffer) {
  if (buffer == nullptr) return;
  // Negating in unsigned arithmetic also works for the lowest INT64, whose magnitude 2^63 does not
  // fit a signed 64-bit value.
  UINT64 magnitude = v < 0 ? 0 - UINT64(v) : UINT64(v);
  DecimalText(magnitude, v < 0, buffer);
}

VOID UIntToDecimalText(UINT64 v, CHAR16 *buffer) {
  if (buffer != nullptr) DecimalText(v, FALSE, buffer);
}

// Widens a stored integer to 64 bits, with sign extension for the signed types and zero extension
// for the unsigned ones. An unknown type leaves `out` unchanged.
BOOLEAN ReadIntegerValue(const VOID *value, INT64 *out, INT32 type) {
  if (value == nullptr || out == nullptr) return FALSE;
  const UINT8 *p = static_cast<const UINT8 *>(value);
  switch (type) {
    case GUI_VALUE_UINT8: *out = p[0]; return TRUE;
    // The copy avoids reading through a pointer that may not be aligned for the wider type.
    case GUI_VALUE_UINT16: { UINT16 v; memcpy(&v, p, 2); *out = v; return TRUE; }
    case GUI_VALUE_UINT32: { UINT32 v; memcpy(&v, p, 4); *out = v; return TRUE; }
    case GUI_VALUE_INT8: *out = INT8(p[0]); return TRUE;
    case GUI_VALUE_INT16: { INT16 v; memcpy(&v, p, 2); *out = v; return TRUE; }
    case GUI_VALUE_INT32: { INT32 v; memcpy(&v, p, 4); *out = v; return TRUE; }
    // Both 64-bit types share the bit pattern, so an unsigned value from 2^63 up arrives here as
    // negative and callers must cast it back to UINT64.
    case GUI_VALUE_UINT64:
    case GUI_VALUE_INT64: { INT64 v; memcpy(&v, p, 8); *out = v; return TRUE; }
    default: return FALSE;
  }
}

// The value type decides the sign (an unsigned 64-bit value at or above
// 2^63 is no negative number); the flags decide the base.
EFI_STATUS IntegerValueToText(const VOID *value, CHAR16 **text, INT32 type, INT32 flags) {
  if (text == nullptr) return EFI_INVALID_PARAMETER;
  *text = nullptr;
  if (value == nullptr) return EFI_INVALID_PARAMETER;
  INT64 v = 0;
  if (!ReadIntegerValue(value, &v, type)) return EFI_UNSUPPORTED;
  CHAR16 *buffer = NewText(kDecimalTextChars);
  if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  // Both decimal flags give the same text. A flag that is none of the three leaves the zeroed
  // buffer as it is, so the result is an empty text with EFI_SUCCESS.
  if (flags == GUI_DISPLAY_DECIMAL || flags == GUI_DISPLAY_UNSIGNED_DECIMAL) {
    if (IsUnsignedType(type)) {
      UIntToDecimalText(UINT64(v), buffer);
    } else {
      IntToDecimalText(v, buffer);
    }
  } else if (flags == GUI_DISPLAY_HEX) {
    FormatUnicodeString(buffer, kDecimalTextChars, u"%lX", UINT64(v));
  }
  *text = buffer;
  return EFI_SUCCESS;
}

// The buffers hold the widest text any field value gives ("255:255:255"),
// so no field can run past them.
EFI_STATUS TimeValueToText(const VOID *value, CHAR16 **text, INT32 type) {
  if (text == nullptr) return EFI_INVALID_PARAMETER;
  *text = nullptr;
  if (value == nullptr) return EFI_INVALID_PARAMETER;
  if (type != GUI_VALUE_TIME && type != GUI_VALUE_TIME_NO_SECONDS) return EFI_UNSUPPORTED;
  const UINT8 *t = static_cast<const UINT8 *>(value);
  constexpr UINTN kChars = 12;
  CHAR16 *buffer = NewText(kChars);
  if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  if (type == GUI_VALUE_TIME) {
    // Bytes 4, 5 and 6 of an EFI_TIME are its hour, minute and second.
    FormatUnicodeString(buffer, kChars, u"%02d:%02d:%02d", UINT64(t[4]), UINT64(t[5]), UINT64(t[6]));
  } else {
    FormatUnicodeString(buffer, kChars, u"%02d:%02d", UINT64(t[4]), UINT64(t[5]));
  }
  *text = buffer;
  return EFI_SUCCESS;
}

// Picks the conversion by type and gives the caller a newly allocated text. `*text` is cleared
// before any other check, so it is null after a failure, provided `text` itself is not.
EFI_STATUS ValueToText(const VOID *value, CHAR16 **text, INT32 type, INT32 flags) {
  if (text == nullptr) return EFI_INVALID_PARAMETER;
  *text = nullptr;
  if (value == nullptr) return EFI_INVALID_PARAMETER;
  if (IsIntegerType(type)) return IntegerValueToText(value, text, type, flags);
  if (type == GUI_VALUE_TIME || type == GUI_VALUE_TIME_NO_SECONDS) return TimeValueToText(value, text, type);
  const UINT8 *bytes = static_cast<const UINT8 *>(value);
  CHAR16 *buffer = nullptr;
  if (IsStringType(type)) {
    buffer = CopyText(static_cast<const CHAR16 *>(value));
  } else if (type == GUI_VALUE_BOOLEAN) {
    buffer = NewText(2);
    if (buffer != nullptr) buffer[0] = bytes[0] != 0 ? u'1' : u'0';
  } else if (type == GUI_VALUE_DATE) {
    // "255/255/65535" is the widest.
    constexpr UINTN kChars = 14;
    buffer = NewText(kChars);
    // Month and day are bytes 2 and 3 and the year comes last: the bytes D0 07 02 0F give
    // "02/15/2000".
    if (buffer != nullptr)
      FormatUnicodeString(buffer, kChars, u"%02d/%02d/%04d", UINT64(bytes[2]), UINT64(bytes[3]), UINT64(Year(bytes)));
  } else {
    return EFI_UNSUPPORTED;
  }
  if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  *text = buffer;
  return EFI_SUCCESS;
}

// Reads from the last character, so the digit at distance i weighs 16^i: "1F" gives 15 + 16 = 31.
// Any character that is no hex digit fails the whole text, including blanks, signs and the x of
// "0x1F". An empty text gives 0. On failure `out` is not written.
BOOLEAN ParseHexText(const CHAR16 *text, VOID **out) {
  if (text == nullptr || out == nullptr) return FALSE;
  UINTN length = 0;
  while (text[length] != 0) ++length;
  UINT64 v = 0;
  for (UINTN i = 0; i < length; ++i) {
    INT32 digit = DigitValue(text[length - 1 - i]);
    if (digit < 0) return FALSE;
    // Shifting a 64-bit value by 64 or more is undefined, so digits beyond the sixteenth from the
    // right are checked but add nothing.
    if (i < 16) v += UINT64(digit) << (4 * i);
  }
  UINT64 *buffer = static_cast<UINT64 *>(AllocZeroedPool(sizeof(UINT64)));
  if (buffer == nullptr) return FALSE;
  *buffer = v;
  *out = buffer;
  return TRUE;
}

EFI_STATUS TextToValue(const CHAR16 *text, VOID **value, INT32 type, INT32 flags) {
  if (value == nullptr) return EFI_INVALID_PARAMETER;
  *value = nullptr;
  if (text == nullptr) return EFI_INVALID_PARAMETER;
  if (IsIntegerType(type)) {
    if (flags == GUI_DISPLAY_HEX) {
      VOID *parsed = nullptr;
      if (!ParseHexText(text, &parsed)) return EFI_INVALID_PARAMETER;
      *value = parsed;
      return EFI_SUCCESS;
    }
    if (flags != GUI_DISPLAY_DECIMAL && flags != GUI_DISPLAY_UNSIGNED_DECIMAL) return EFI_UNSUPPORTED;
    // The buffer is eight bytes whatever the integer type. Decimal parsing stops at the first
    // other character without an error, so "12ab" gives 12 and "ab" gives 0, while the hex path
    // rejects bad characters.
    UINT64 *buffer = static_cast<UINT64 *>(AllocZeroedPool(sizeof(UINT64)));
    if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    *buffer = ParseDecimal(text, IsUnsignedType(type));
    *value = buffer;
    return EFI_SUCCESS;
  }
  // GUI_VALUE_STRING_115 is absent here: ValueToText accepts it, but text is not turned back into
  // that type.
  if (type == GUI_VALUE_STRING || type == GUI_VALUE_OPTION_STRING || type == GUI_VALUE_STRING_114) {
    CHAR16 *copy = CopyText(text);
    if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
    *value = copy;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

// The count matches the text IntegerValueToText gives, except that 0
// counts no digit.
UINT32 CountValueDigits(const VOID *value, INT32 flags, INT32 type) {
  INT64 v = 0;
  if (!ReadIntegerValue(value, &v, type)) return 0;
  if (flags == GUI_DISPLAY_DECIMAL || flags == GUI_DISPLAY_UNSIGNED_DECIMAL) {
    // The minus sign counts as one: -120 gives 4.
    if (IsSignedType(type) && v < 0) return 1 + DigitsOf(0 - UINT64(v), 10);
    return DigitsOf(UINT64(v), 10);
  }
  // A negative value is counted at its full 64-bit width, so an INT8 of -1 gives 16 digits.
  if (flags == GUI_DISPLAY_HEX) return DigitsOf(UINT64(v), 16);
  return 0;
}

// Frees option lists and the two record types; data of any other type is left untouched and stays
// with the caller. Only the local pointer is cleared, so the caller must not use its own pointer
// after a free.
VOID FreeValue(VOID *data, INT32 type) {
  if (data == nullptr) return;
  if (type == GUI_DATA_OPTION_LIST) {
    GUI_OPTION_LIST *list = static_cast<GUI_OPTION_LIST *>(data);
    // The options are reached through the list, so they must go before it.
    if (list->count != 0) FreePoolAndClear(&list->options);
    FreePoolAndClear(&data);
  } else if (type == GUI_DATA_RECORD || type == GUI_DATA_RECORD_205) {
    FreePoolAndClear(&data);
  }
}
