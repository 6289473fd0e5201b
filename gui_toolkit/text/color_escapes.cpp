/*
 * Splits a label's text into plain characters and a parallel array holding one colour per
 * character. StripColorEscapes walks the text and hands each ESC or backslash to ParseColorEscape,
 * which checks the introducer, looks for the closing 'm' and maps the foreground number through
 * EscapeCodeColor. A sequence that does not parse stays in the text as ordinary characters.
 */
#include "color_escapes.h"

#include "driver_runtime.h"

namespace {

const UINT32 kEscapeColors[16] = {0xFF000000, 0xFFFF0037, 0xFF178918, 0xFFFFF100, 0xFF5BEBE5, 0xFFF421CC,
                                  0xFF08E0E0, 0xFF9E9E9E, 0xFF101010, 0xFF1010FF, 0xFF10FF10, 0xFF10FFFF,
                                  0xFFFF1010, 0xFFFF10F0, 0xFFFFFF10, 0xFFFFFFFF};

// Length of the introducer at `text`: 2 for ESC '[', 5 for "\x1b[".
UINT32 Introducer(const CHAR16 *text, const CHAR16 *end) {
  if (end - text >= 2 && text[0] == 0x1B && text[1] == u'[') return 2;
  static const CHAR16 kLiteral[] = u"\\x1b[";
  if (end - text < 5) return 0;
  for (UINT32 i = 0; i < 5; ++i) {
    if (text[i] != kLiteral[i]) return 0;
  }
  return 5;
}

}  // namespace

// Codes 30 to 45 index the sixteen table entries: 31 reads entry 1, 0xFFFF0037.
UINT32 EscapeCodeColor(UINT32 code) { return code >= 30 && code <= 45 ? kEscapeColors[code - 30] : 0xFF000000; }

COLOR_ESCAPE ParseColorEscape(const CHAR16 *text, const CHAR16 *end) {
  COLOR_ESCAPE escape = {0, FALSE, 0};
  if (text == nullptr || text >= end) return escape;
  UINT32 intro = Introducer(text, end);
  if (intro == 0) return escape;
  const CHAR16 *body = text + intro;
  const CHAR16 *close = nullptr;
  // The 'm' itself counts towards the limit: "0;31;40m" is exactly eight characters and still
  // closes.
  for (UINT32 i = 0; i < kEscapeScanLimit && body + i < end; ++i) {
    if (body[i] == u'm') {
      close = body + i;
      break;
    }
  }
  if (close == nullptr) return escape;
  // In "0;31;40m" the digits after the first semicolon build 3, then 31. Testing code < 1000
  // before each digit caps the value at 9999, so it cannot overflow.
  UINT32 semicolons = 0, code = 0;
  for (const CHAR16 *p = body; p < close; ++p) {
    if (*p == u';') {
      ++semicolons;
    } else if (semicolons == 1 && *p >= u'0' && *p <= u'9' && code < 1000) {
      code = code * 10 + (*p - u'0');
    }
  }
  escape.length = UINT32(close - text) + 1;
  escape.changes = semicolons >= 2;
  escape.color = escape.changes ? EscapeCodeColor(code) : 0;
  return escape;
}

BOOLEAN StripColorEscapes(const CHAR16 *text, UINT32 length, CHAR16 **plain, UINT32 **colors, UINT32 *plainLength) {
  *plain = static_cast<CHAR16 *>(RuntimeAllocZeroed((UINTN(length) + 1) * sizeof(CHAR16)));
  *colors = static_cast<UINT32 *>(RuntimeAllocZeroed((UINTN(length) + 1) * sizeof(UINT32)));
  // One allocation may have succeeded, so both are released and nulled; plainLength is not written
  // on this path.
  if (*plain == nullptr || *colors == nullptr) {
    RuntimeFree(*plain);
    RuntimeFree(*colors);
    *plain = nullptr;
    *colors = nullptr;
    return FALSE;
  }
  const CHAR16 *end = text + length;
  UINT32 color = 0, used = 0;
  for (const CHAR16 *p = text; p < end;) {
    // Only ESC and a backslash can start an escape.
    if (*p != 0x1B && *p != u'\\') {
      (*colors)[used] = color;
      (*plain)[used++] = *p++;
      continue;
    }
    COLOR_ESCAPE escape = ParseColorEscape(p, end);
    if (escape.length != 0) {
      // A short escape such as ESC "[0m" is dropped from the text but leaves the running colour
      // alone.
      if (escape.changes) color = escape.color;
      p += escape.length;
      continue;
    }
    (*colors)[used] = color;
    (*plain)[used++] = *p++;
  }
  *plainLength = used;
  return TRUE;
}
