// Value converters: setup values (small binary buffers laid out by their
// GUI_VALUE_TYPE) to and from the texts the widgets show, digit counts for
// field widths, and freeing item data by its type code. Every result is a
// new pool buffer owned by the caller.
#pragma once

#include "uefi/uefi.h"

// Value layouts.
enum GUI_VALUE_TYPE : INT32 {
  GUI_VALUE_UINT8 = 101,
  GUI_VALUE_UINT16 = 102,
  GUI_VALUE_UINT32 = 103,
  GUI_VALUE_UINT64 = 104,
  GUI_VALUE_STRING = 105,
  GUI_VALUE_OPTION_STRING = 106,  // the option-index type of lists and one-ofs
  GUI_VALUE_BOOLEAN = 107,        // one byte, 0 = false
  GUI_VALUE_DATE = 108,           // EFI_TIME's year (UINT16), month, day
  GUI_VALUE_TIME = 109,           // EFI_TIME's hour, minute, second (bytes 4-6)
  GUI_VALUE_INT8 = 110,
  GUI_VALUE_INT16 = 111,
  GUI_VALUE_INT32 = 112,
  GUI_VALUE_INT64 = 113,
  GUI_VALUE_STRING_114 = 114,
  GUI_VALUE_STRING_115 = 115,  // shown, never parsed back
  GUI_VALUE_TIME_NO_SECONDS = 116,
};

// How integers are shown.
enum GUI_DISPLAY_FLAGS : INT32 {
  GUI_DISPLAY_DECIMAL = 0,
  GUI_DISPLAY_UNSIGNED_DECIMAL = 16,
  GUI_DISPLAY_HEX = 32,
};

// Item data types FreeValue knows.
constexpr INT32 GUI_DATA_RECORD = 201;
constexpr INT32 GUI_DATA_OPTION_LIST = 202;
constexpr INT32 GUI_DATA_RECORD_205 = 205;

// The option list of data type 202: the record and its array are pool
// buffers; the texts belong to whoever made the list.
struct GUI_OPTION_ENTRY {
  CHAR16 *text;
};
struct GUI_OPTION_LIST {
  UINT8 count;
  GUI_OPTION_ENTRY *options;
};

// Characters IntToDecimalText may write, the terminator included.
constexpr UINTN kDecimalTextChars = 21;

// Formats a value as a new text. EFI_SUCCESS with *text set;
// EFI_UNSUPPORTED for an unknown type, EFI_INVALID_PARAMETER for a null
// pointer, EFI_OUT_OF_RESOURCES; *text is null on every failure.
EFI_STATUS ValueToText(const VOID *value, CHAR16 **text, INT32 valueType, INT32 displayFlags);
// Parses a text into a new value: 8 bytes for every integer type (decimal
// in the range of the type's sign, so every text IntegerValueToText makes
// reads back), a copy
// for the string types 105, 106 and 114. EFI_UNSUPPORTED for the types
// that produce no value (107-109, 115, 116 and unknown ones),
// EFI_INVALID_PARAMETER for a null pointer or an invalid hexadecimal text,
// EFI_OUT_OF_RESOURCES; *value is null on every failure.
EFI_STATUS TextToValue(const CHAR16 *text, VOID **value, INT32 valueType, INT32 displayFlags);
// An integer value as decimal (signed for the signed types, unsigned for
// the unsigned ones) or, with flag 32, upper-case hexadecimal of its
// 64-bit reading; another flag gives an empty text.
EFI_STATUS IntegerValueToText(const VOID *value, CHAR16 **text, INT32 valueType, INT32 displayFlags);
// "HH:MM:SS" (109) or "HH:MM" (116) from an EFI_TIME record.
EFI_STATUS TimeValueToText(const VOID *value, CHAR16 **text, INT32 valueType);
// Decimal digits of v, '-' first when negative, terminated; `buffer` holds
// kDecimalTextChars characters.
VOID IntToDecimalText(INT64 v, CHAR16 *buffer);
VOID UIntToDecimalText(UINT64 v, CHAR16 *buffer);
// Reads 1, 2, 4 or 8 bytes, zero-extended for 101-104, sign-extended for
// 110-113. FALSE (out unchanged) for other types.
BOOLEAN ReadIntegerValue(const VOID *value, INT64 *out, INT32 valueType);
// Hexadecimal digits (either case, no prefix) into a new 8-byte value,
// modulo 2^64; an empty text is 0. FALSE, out untouched and nothing
// allocated, on any other character.
BOOLEAN ParseHexText(const CHAR16 *text, VOID **out);
// Characters of the integer as IntegerValueToText shows it: decimal for
// flags 0 and 16 (a minus sign counts), hexadecimal for 32; 0 counts no
// digit, other flags and types count 0.
UINT32 CountValueDigits(const VOID *value, INT32 displayFlags, INT32 valueType);
// Frees item data by its type: 202 the option array (when the count is
// not 0) and the record; 201 and 205 the record; others own nothing.
VOID FreeValue(VOID *data, INT32 dataType);
