// The engine's UCS-2 formatter: printf-style conversions with GUIDs and
// status names, bounded by a character limit.
#include "engine_utility.h"

namespace {

// Output cursor: `limit` counts characters with the terminating zero, 0 for
// no limit; once full, further characters are dropped.
struct Output {
  CHAR16 *buffer;
  UINTN limit;
  UINTN count;

  bool Full() const { return limit != 0 && count + 1 >= limit; }
  void Put(CHAR16 c) {
    if (!Full()) buffer[count++] = c;
  }
  void PutAscii(const CHAR8 *text) {
    if (text == nullptr) return;
    while (*text != 0 && !Full()) Put(static_cast<UINT8>(*text++));
  }
  void PutUnicode(const CHAR16 *text) {
    if (text == nullptr) return;
    while (*text != 0 && !Full()) Put(*text++);
  }
};

// Writes a number right-aligned in `width`. Zero padding goes between the
// sign and the digits, so -5 in "%05d" reads -0005.
void PutNumber(Output &out, UINT64 argument, bool longForm, UINTN base, bool upper, bool zeroPad, INT32 width) {
  CHAR16 digits[72];
  CHAR16 *last = ValueToDigits(static_cast<INT64>(argument), digits, base, longForm ? TRUE : FALSE);
  bool negative = *last == u'-';
  CHAR16 *top = negative ? last - 1 : last;
  INT32 length = static_cast<INT32>(last - digits) + 1;
  for (INT32 pad = length; !zeroPad && pad < width && !out.Full(); ++pad) out.Put(u' ');
  if (negative) out.Put(u'-');
  for (INT32 pad = length; zeroPad && pad < width && !out.Full(); ++pad) out.Put(u'0');
  for (CHAR16 *digit = top; digit >= digits; --digit) {
    CHAR16 c = *digit;
    if (upper && c >= u'a' && c <= u'f') c = static_cast<CHAR16>(c - u'a' + u'A');
    out.Put(c);
  }
}

}  // namespace

// VFormatUnicodeString: buffer, limit (characters with the zero, 0 for none),
// format and its arguments, one 64-bit slot each. Returns the characters
// written before the zero, or all ones when buffer or format is null.
UINTN VFormatUnicodeString(CHAR16 *buffer, UINTN limit, const CHAR16 *format, va_list arguments) {
  if (buffer == nullptr || format == nullptr) return ~static_cast<UINTN>(0);
  Output out{buffer, limit, 0};
  const CHAR16 *at = format;
  while (*at != 0 && !out.Full()) {
    if (*at != u'%') {
      out.Put(*at++);
      continue;
    }
    ++at;
    if (*at == u'%') {
      out.Put(*at++);
      continue;
    }
    bool zeroPad = false;
    if (*at == u'0') {
      zeroPad = true;
      ++at;
    }
    INT32 width = 0;
    if (*at == u'*') {
      width = static_cast<INT32>(va_arg(arguments, UINT64));
      ++at;
    } else {
      width = ParseDecimal(at, &at);
    }
    bool longForm = false;
    while (*at == u'l') {
      longForm = true;
      ++at;
    }
    CHAR16 conversion = *at;
    if (conversion == 0) break;
    ++at;
    switch (conversion) {
      case u's':
        out.PutUnicode(reinterpret_cast<const CHAR16 *>(va_arg(arguments, UINT64)));
        break;
      case u'S':
      case u'a':
        out.PutAscii(reinterpret_cast<const CHAR8 *>(va_arg(arguments, UINT64)));
        break;
      case u'c':
        out.Put(static_cast<CHAR16>(va_arg(arguments, UINT64)));
        break;
      case u'g':
      case u'G': {
        const EFI_GUID *guid = reinterpret_cast<const EFI_GUID *>(va_arg(arguments, UINT64));
        if (guid == nullptr) break;
        CHAR16 text[40];
        FormatUnicodeString(text, sizeof(text) / sizeof(text[0]), u"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                            static_cast<UINT64>(guid->Data1), static_cast<UINT64>(guid->Data2),
                            static_cast<UINT64>(guid->Data3), static_cast<UINT64>(guid->Data4[0]),
                            static_cast<UINT64>(guid->Data4[1]), static_cast<UINT64>(guid->Data4[2]),
                            static_cast<UINT64>(guid->Data4[3]), static_cast<UINT64>(guid->Data4[4]),
                            static_cast<UINT64>(guid->Data4[5]), static_cast<UINT64>(guid->Data4[6]),
                            static_cast<UINT64>(guid->Data4[7]));
        if (conversion == u'G') {
          for (CHAR16 *c = text; *c != 0; ++c) {
            if (*c >= u'a' && *c <= u'f') *c = static_cast<CHAR16>(*c - u'a' + u'A');
          }
        }
        out.PutUnicode(text);
        break;
      }
      case u'r': {
        EFI_STATUS status = va_arg(arguments, UINT64);
        const CHAR8 *name = StatusName(status);
        if (name != nullptr) {
          out.PutAscii(name);
          break;
        }
        CHAR16 text[32];
        FormatUnicodeString(text, sizeof(text) / sizeof(text[0]), u"%S(%X)",
                            static_cast<UINT64>(reinterpret_cast<UINTN>("Status Code")), status);
        out.PutUnicode(text);
        break;
      }
      case u'd':
      case u'i':
        PutNumber(out, va_arg(arguments, UINT64), longForm, 10, false, zeroPad, width);
        break;
      case u'x':
      case u'X':
        PutNumber(out, va_arg(arguments, UINT64), longForm, 16, conversion == u'X', zeroPad, width);
        break;
      case u'p':
        PutNumber(out, va_arg(arguments, UINT64), true, 16, true, zeroPad, width);
        break;
      default:
        // An unknown conversion is written as it stands and takes no argument.
        out.Put(conversion);
        break;
    }
  }
  buffer[out.count] = 0;
  return out.count;
}

// FormatUnicodeString: variadic front end. Returns the characters written.
UINTN FormatUnicodeString(CHAR16 *buffer, UINTN limit, const CHAR16 *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  UINTN written = VFormatUnicodeString(buffer, limit, format, arguments);
  va_end(arguments);
  return written;
}

// FormatUnicodeUnbounded: FormatUnicodeString with no limit.
UINTN FormatUnicodeUnbounded(CHAR16 *buffer, const CHAR16 *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  UINTN written = VFormatUnicodeString(buffer, 0, format, arguments);
  va_end(arguments);
  return written;
}
