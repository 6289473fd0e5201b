// Small text helpers of the text-mode screens: cell widths, colour
// sequences, wrapping, number parsing and two-digit formatting.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "screen_buffer.h"

constexpr UINT64 kPixelUnitsPerCell = 19;
// Holds the longest sequence ParseAnsiColorEscape accepts plus a terminating zero: ESC, "[", eight
// field characters, "m" and the zero make 12. It must grow with kAnsiMaxFieldChars, or
// GetLastAnsiEscape would write past the buffer.
constexpr UINTN kCarryLength = 12;
constexpr UINTN kAnsiMaxFieldChars = 8;



UINTN StringCells(const CHAR16 *text) {
  // The division rounds down: 37 units count as 1 cell, 38 as 2.
  return text == nullptr ? 0 : static_cast<UINTN>(GetStringPixelWidth(text) / kPixelUnitsPerCell);
}

// The character that crosses the limit is not counted. Null text gives 0, and the count stops at
// 0xFFFF, the most the return type holds.
UINT16 CountCharsFittingCells(const CHAR16 *text, UINTN cells) {
  UINTN used = 0;
  UINT16 count = 0;
  for (const CHAR16 *at = text; at != nullptr && *at != 0 && count < 0xFFFF; at++, count++) {
    used += CharCells(*at);
    if (used > cells) {
      break;
    }
  }
  return count;
}

// Returns the index of the closing "m", one less than the sequence's character count, or 0 with
// all fields absent when no valid sequence starts here. "ESC[1;37;40m" gives 9, with intensity 1,
// foreground 37 and background 40.
UINTN ParseAnsiColorEscape(const CHAR16 *text, UINT8 *intensity, UINT8 *foreground, UINT8 *background) {
  *intensity = *foreground = *background = kAnsiFieldAbsent;
  if (text == nullptr || text[0] != 0x1B || text[1] != u'[') {
    return 0;
  }
  UINT8 *fields[3] = {intensity, foreground, background};
  UINTN field = 0;
  UINT8 number = 0;
  bool digits = false;
  // A terminating zero falls into the last branch, so the scan does not run past the end of a
  // short text.
  for (UINTN index = 2; index <= 2 + kAnsiMaxFieldChars; index++) {
    CHAR16 ch = text[index];
    if (ch >= u'0' && ch <= u'9') {
      number = static_cast<UINT8>(number * 10 + (ch - u'0'));
      digits = true;
    } else if (ch == u';' && field < 2) {
      if (digits) {
        *fields[field] = number;
      }
      // An empty field stays absent but still takes its place: "ESC[;33;44m" sets only foreground
      // and background.
      field++;
      number = 0;
      digits = false;
    } else if (ch == u'm') {
      // The number that ends at "m" is always the background.
      if (digits) {
        *background = number;
      }
      return index;
    } else {
      break;
    }
  }
  *intensity = *foreground = *background = kAnsiFieldAbsent;
  return 0;
}

// UEFI colour index of an ANSI colour number; 0 for one not in the table.
static UINT8 AnsiColorIndex(UINT8 number, UINT8 base) {
  // Red and blue trade places between the two numberings: ANSI 1 is UEFI 4, and ANSI 4 is UEFI 1.
  static const UINT8 kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI 0-7 to UEFI
  if (number < base || number > base + 7) {
    return 0;
  }
  return kOrder[number - base];
}

// Fields the sequence leaves out keep the bits of `base`. "ESC[1;33;44m" gives 0x1E: background 44
// becomes 1 in the high nibble, foreground 33 becomes 6, and intensity adds 8.
UINT8 ApplyAnsiColorEscape(const CHAR16 *text, UINT8 base, UINTN *length) {
  UINT8 intensity, foreground, background;
  *length = ParseAnsiColorEscape(text, &intensity, &foreground, &background);
  if (*length == 0) {
    return base;
  }
  UINT8 attribute = base;
  if (background != kAnsiFieldAbsent) {
    attribute = static_cast<UINT8>((attribute & ~0x70) | (AnsiColorIndex(background, 40) << 4));
  }
  if (foreground != kAnsiFieldAbsent) {
    attribute = static_cast<UINT8>((attribute & ~0x0F) | AnsiColorIndex(foreground, 30));
  }
  // Must come after the foreground, which clears all four low bits, the intensity bit among them.
  if (intensity != kAnsiFieldAbsent) {
    attribute = static_cast<UINT8>((attribute & ~0x08) | static_cast<UINT8>(intensity * 8));
  }
  return attribute;
}

// `carry` needs room for kCarryLength characters; it is left all zero when the text has no valid
// sequence.
VOID GetLastAnsiEscape(const CHAR16 *text, CHAR16 *carry) {
  memset(carry, 0, kCarryLength * sizeof(CHAR16));
  const CHAR16 *last = nullptr;
  UINTN lastLength = 0;
  for (const CHAR16 *at = text; at != nullptr && *at != 0; at++) {
    UINT8 intensity, foreground, background;
    UINTN length = ParseAnsiColorEscape(at, &intensity, &foreground, &background);
    if (length != 0) {
      last = at;
      lastLength = length;
      // Lands on the "m"; the loop's own increment then steps past it.
      at += length;
    }
  }
  if (last != nullptr) {
    memcpy(carry, last, (lastLength + 1) * sizeof(CHAR16));  // at most 11 characters
  }
}

// Removes sequences that start with a real ESC or with the five typed characters of the literal.
// Whatever stands before the next "m" goes too, without the field checks of ParseAnsiColorEscape.
// The caller owns the returned pool string.
CHAR16 *StripAnsiEscapes(const CHAR16 *text) {
  if (text == nullptr) {
    return nullptr;
  }
  CHAR16 *out = static_cast<CHAR16 *>(AllocZeroedPool((StringLength(text) + 1) * sizeof(CHAR16)));
  if (out == nullptr) {
    return nullptr;
  }
  static const CHAR16 kLiteral[] = u"\\x1b[";
  UINTN used = 0;
  for (const CHAR16 *at = text; *at != 0;) {
    UINTN skip = 0;
    if (at[0] == 0x1B && at[1] == u'[') {
      skip = 2;
    } else if (CompareStringsN(at, kLiteral, 5) == 0) {
      skip = 5;
    }
    if (skip != 0) {
      const CHAR16 *end = at + skip;
      while (*end != 0 && *end != u'm') {
        end++;
      }
      // An unclosed sequence stays as text.
      if (*end == u'm') {
        at = end + 1;
        continue;
      }
    }
    out[used++] = *at++;
  }
  return out;
}

// Appends `count` characters to the result, with room checked.
static bool Append(CHAR16 *out, UINTN capacity, UINTN *used, const CHAR16 *from, UINTN count) {
  // An exact fill is refused as well, which keeps one character free for the terminating zero.
  if (*used + count >= capacity) {
    return false;
  }
  memcpy(out + *used, from, count * sizeof(CHAR16));
  *used += count;
  return true;
}

// Returns a pool string the caller frees, with a LF after every line, or null for null text or a
// failed allocation. Empty text gives an empty string and a count of 0.
CHAR16 *WrapText(const CHAR16 *text, UINTN width, UINT16 *lineCount) {
  *lineCount = 0;
  if (text == nullptr) {
    return nullptr;
  }
  const UINTN length = StringLength(text);
  CHAR16 carry[kCarryLength] = {};
  // Lines split at LF, CR LF or a lone CR; each split becomes a zero.
  CHAR16 *copy = static_cast<CHAR16 *>(AllocZeroedPool((length + 2) * sizeof(CHAR16)));
  if (copy == nullptr) {
    return nullptr;
  }
  UINTN copyLength = 0;
  for (UINTN i = 0; i < length; i++) {
    // Only the CR of a pair is dropped here; its LF makes the split, so CR LF ends one line and
    // not two.
    if (text[i] == u'\r' && text[i + 1] == u'\n') {
      continue;
    }
    copy[copyLength++] = (text[i] == u'\n' || text[i] == u'\r') ? 0 : text[i];
  }
  // Every output line holds at least one character or ends a source line,
  // so there are at most length + 1 lines, each with a carried sequence
  // and a LF: the result cannot overrun.
  const UINTN capacity = length + (length + 1) * (kCarryLength + 1) + 1;
  CHAR16 *out = static_cast<CHAR16 *>(AllocZeroedPool(capacity * sizeof(CHAR16)));
  if (out == nullptr) {
    FreePoolAndClear(&copy);
    return nullptr;
  }
  UINTN used = 0;
  const CHAR16 lf = u'\n';
  UINTN at = 0;
  while (copyLength != 0 && at <= copyLength) {
    CHAR16 *line = copy + at;
    UINTN lineLength = StringLength(line);
    UINTN partLength = lineLength;
    UINTN next = at + lineLength + 1;  // past the line's end
    if (StringCells(line) > width && lineLength > 1) {
      UINTN fit = CountCharsFittingCells(line, width);
      if (fit == 0) {
        fit = 1;  // a width below one character still makes progress
      }
      if (fit >= lineLength) {
        fit = lineLength;
      }
      UINTN space = 0;
      // Looks backwards for the last space that fits. With one-cell characters and width 8, "one
      // two three" has fit 8 and a space at 7, so "one two" is written and the next part starts at
      // "three". Index 0 is left out because breaking there would write an empty part.
      for (UINTN i = fit - 1; i >= 1 && i < fit; i--) {
        if (line[i] == u' ') {
          space = i;
          break;
        }
      }
      if (space != 0) {
        partLength = space;
        next = at + space + 1;
      } else if (fit < lineLength) {
        // Without a space the word is cut at the limit, and no character is dropped.
        partLength = fit;
        next = at + fit;
      }
    }
    // Repeats the last colour sequence so that a continued line keeps its colour, unless the line
    // opens with its own.
    if (carry[0] != 0 && !(line[0] == 0x1B && line[1] == u'[')) {
      if (!Append(out, capacity, &used, carry, StringLength(carry))) {
        break;
      }
    }
    if (!Append(out, capacity, &used, line, partLength) || !Append(out, capacity, &used, &lf, 1)) {
      break;
    }
    // The temporary zero limits the search to the part just written. The character must be put
    // back, since after a cut inside a word it is the first one of the next part.
    CHAR16 saved = line[partLength];
    line[partLength] = 0;
    CHAR16 lastEscape[kCarryLength];
    GetLastAnsiEscape(line, lastEscape);
    if (lastEscape[0] != 0) {
      memcpy(carry, lastEscape, sizeof(carry));
    }
    line[partLength] = saved;
    (*lineCount)++;
    if (next > copyLength) {
      break;
    }
    at = next;
    if (at == copyLength) {
      break;  // text ending in a line break adds no empty line
    }
  }
  out[used] = 0;
  FreePoolAndClear(&copy);
  return out;
}

// Code 32 means signed decimal; codes other than 10, 16 and 32 give 0. Parsing stops at the first
// character that is no digit of the base: "12ab" gives 12 in base 10 and 0x12AB in base 16. Too
// large a number wraps modulo 2^64.
UINT64 ParseNumberString(const CHAR16 *text, UINT8 baseCode) {
  if (text == nullptr || (baseCode != 10 && baseCode != 16 && baseCode != 32)) {
    return 0;
  }
  bool negative = false;
  if (baseCode == 32 && *text == u'-') {
    negative = true;
    text++;
  }
  UINT64 value = 0;
  for (; *text != 0; text++) {
    CHAR16 ch = *text;
    UINT64 digit;
    if (ch >= u'0' && ch <= u'9') {
      digit = ch - u'0';
    } else if (baseCode == 16 && ch >= u'a' && ch <= u'f') {
      digit = ch - u'a' + 10;
    } else if (baseCode == 16 && ch >= u'A' && ch <= u'F') {
      digit = ch - u'A' + 10;
    } else {
      break;
    }
    value = value * (baseCode == 16 ? 16 : 10) + digit;
  }
  // A negative value comes back in two's complement: "-5" gives 0xFFFFFFFFFFFFFFFB.
  return negative ? 0 - value : value;
}

// 7 becomes "07" and 12 becomes "12"; the result is the caller's own buffer.
CHAR16 *FormatTwoDigits(UINTN value, CHAR16 *buffer) {
  FormatUnicodeString(buffer, 5, value < 10 ? u"0%d" : u"%d", static_cast<INT32>(value));
  return buffer;
}
