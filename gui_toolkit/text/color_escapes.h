// Colour escapes in label texts: ESC '[' (or the five characters
// "\x1b[") and up to 8 further characters ending with 'm', such as
// ESC "[0;31;40m". The number between the first and second ';' (the
// foreground) picks the colour of the text after it; a code outside the
// table is black; fewer than two ';' change nothing.
#pragma once

#include "uefi/uefi.h"

constexpr UINT32 kEscapeScanLimit = 8;

struct COLOR_ESCAPE {
  UINT32 length;    // characters the escape takes; 0: no escape here
  BOOLEAN changes;  // it selects a colour
  UINT32 color;     // ARGB, when it changes
};

// The escape at `text`, reading no character at or past `end`.
COLOR_ESCAPE ParseColorEscape(const CHAR16 *text, const CHAR16 *end);
// The ARGB colour of a foreground code.
UINT32 EscapeCodeColor(UINT32 code);
// `text` (length characters) without its escapes into a new pool buffer,
// terminated, with the colour each kept character is drawn in (0: the
// paint's own) in a parallel new buffer. FALSE when memory runs out.
BOOLEAN StripColorEscapes(const CHAR16 *text, UINT32 length, CHAR16 **plain, UINT32 **colors, UINT32 *plainLength);
