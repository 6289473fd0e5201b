// Drawing into the live screen buffer: strings with colour sequences,
// aligned and wrapped text, filled rectangles, frames and drop shadows.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "screen_buffer.h"

// The UEFI narrow-glyph and wide-glyph markers are never stored.
static bool IsGlyphMarker(CHAR16 ch) { return ch == 0xFFF0 || ch == 0xFFF1; }

// An `attribute` of 0 means the cells keep the attributes they already have; DrawBoxFrame relies
// on this to draw its lines in the colours of the box beneath.
VOID DrawString(UINTN column, UINTN row, const CHAR16 *text, UINT8 attribute) {
  const UINTN columns = ScreenColumnsInUse();
  if (gScreenBuffer == nullptr || text == nullptr || text[0] == 0 || row >= ScreenRowsInUse() || column >= columns) {
    return;
  }
  UINTN width = StringCells(text);
  if (width == 0) {
    return;
  }
  // A text longer than the rest of its row goes on at the start of the
  // next one; nothing is written past the last cell of the screen.
  const UINTN screenEnd = columns * ScreenRowsInUse();
  UINTN cell = row * columns + column;
  // The base attribute is laid over the text's whole width first, so a cell that the loop below
  // skips at a row end still gets its colour.
  if (attribute != 0) {
    for (UINTN i = 0; i < width && cell + i < screenEnd; i++) {
      gScreenBuffer->Attributes[cell + i] = attribute;
    }
  }
  UINT8 current = attribute;
  for (const CHAR16 *at = text; *at != 0 && cell < screenEnd; at++) {
    if (IsGlyphMarker(*at)) {
      continue;
    }
    if (*at == 0x1B) {
      UINTN length = 0;
      // Each sequence is applied to `attribute`, not to `current`, so colours do not build up from
      // one sequence to the next. `length` is the index of the closing "m", which the loop's own
      // step then passes. An escape character that starts no valid sequence is stored like any
      // other character.
      UINT8 escaped = ApplyAnsiColorEscape(at, attribute, &length);
      if (length != 0) {
        current = escaped;
        at += length;
        continue;
      }
    }
    UINTN cells = CharCells(*at);
    if (cells == 2 && cell % columns == columns - 1) {
      cell++;  // a wide character is never split over two rows: it starts the next
      if (cell + 1 >= screenEnd) {
        break;
      }
    } else if (cell + cells > screenEnd) {
      break;
    }
    gScreenBuffer->Chars[cell] = *at;
    if (current != 0) {
      // A wide character is stored in its first cell only, but both cells take the attribute,
      // since the flush ends a run where the attribute changes.
      for (UINTN i = 0; i < cells; i++) {
        gScreenBuffer->Attributes[cell + i] = current;
      }
    }
    cell += cells;
  }
}

// Works on a pool copy because centring may cut the text by writing a terminator into it. Only
// centred text is cut to the range; left and right aligned text that is too wide starts at `left`
// and runs on past `right`.
VOID DrawAlignedString(UINTN left, UINTN right, UINTN row, UINT8 justification, const CHAR16 *text,
                       UINT8 attribute) {
  UINTN width = StringCells(text);
  if (width == 0 || right <= left) {
    return;
  }
  CHAR16 *copy = DuplicateString(text);
  if (copy == nullptr) {
    return;
  }
  UINTN start = left;
  if (justification == JUSTIFY_RIGHT) {
    // Keeps the unsigned subtraction from wrapping. With left 10 and right 30, a width of 5 starts
    // at 25, while a width of 25 would start at 5 and is held at 10.
    if (width < right) {
      start = right - width > left ? right - width : left;
    }
  } else if (justification == JUSTIFY_CENTER) {
    if (width < right - left) {
      // An odd spare cell goes to the right: left 10, right 30 and width 5 give 10 + 15 / 2 = 17.
      start = left + (right - left - width) / 2;
    } else {
      copy[CountCharsFittingCells(copy, right - left)] = 0;
    }
  }
  DrawString(start, row, copy, attribute);
  FreePoolAndClear(&copy);
}

VOID DrawMultilineString(UINTN column, UINTN row, UINTN width, UINTN maxLines, const CHAR16 *text,
                         UINT8 attribute) {
  UINT16 lineCount = 0;
  CHAR16 *wrapped = WrapText(text, width, &lineCount);
  if (wrapped == nullptr) {
    return;
  }
  UINTN lines = lineCount < maxLines ? lineCount : maxLines;
  CHAR16 *at = wrapped;
  for (UINTN i = 0; i < lines && *at != 0; i++) {
    CHAR16 *end = at;
    while (*end != 0 && *end != u'\n' && *end != u'\r') {
      end++;
    }
    CHAR16 breakChar = *end;
    *end = 0;
    DrawString(column, row + i, at, attribute);
    if (breakChar == 0) {
      break;
    }
    at = end + 1;
    // A CR LF or LF CR pair counts as one break, while two equal characters are two breaks, so an
    // empty line still uses up a row.
    if ((*at == u'\r' || *at == u'\n') && *at != breakChar) {
      at++;
    }
  }
  FreePoolAndClear(&wrapped);
}

VOID DrawCellChar(CHAR16 ch, UINTN cell) {
  if (gScreenBuffer == nullptr || cell >= ScreenColumnsInUse() * ScreenRowsInUse()) {
    return;
  }
  gScreenBuffer->Chars[cell] = ch;
  gScreenBuffer->Attributes[cell] = 0x0F;
}

VOID FillScreenRect(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute) {
  const UINTN columns = ScreenColumnsInUse();
  const UINTN rows = ScreenRowsInUse();
  if (gScreenBuffer == nullptr || columns == 0 || rows == 0 || column + 1 >= columns) {
    return;
  }
  // `bottom` is exclusive: with 24 rows it is at most 23, so row 22 is the last one filled.
  UINTN bottom = row + height;
  if (bottom > rows - 1) {
    bottom = rows - 1;
  }
  if (column + width >= columns) {
    width = columns - column - 1;
  }
  for (UINTN y = row; y < bottom; y++) {
    UINTN cell = y * columns + column;
    // A wide character just left of the box would lose its second half.
    if (column != 0 && gShadowScreenBuffer != nullptr && IsWideChar(gShadowScreenBuffer->Chars[cell - 1])) {
      gScreenBuffer->Chars[cell - 1] = u' ';
    }
    for (UINTN x = 0; x < width; x++) {
      gScreenBuffer->Chars[cell + x] = u' ';
      gScreenBuffer->Attributes[cell + x] = attribute;
    }
  }
}

VOID DrawBoxFrame(UINTN column, UINTN row, UINTN width, UINTN height) {
  if (height == 0 || width < 2) {
    return;
  }
  CHAR16 *line = static_cast<CHAR16 *>(AllocZeroedPool((width + 1) * sizeof(CHAR16)));
  if (line == nullptr) {
    return;
  }
  for (UINTN i = 1; i + 1 < width; i++) {
    line[i] = 0x2500;
  }
  line[0] = 0x250C;
  line[width - 1] = 0x2510;
  DrawString(column, row, line, 0);
  if (height > 1) {
    // The horizontal run is reused for the bottom edge; only the corners change.
    line[0] = 0x2514;
    line[width - 1] = 0x2518;
    DrawString(column, row + height - 1, line, 0);
  }
  const CHAR16 side[2] = {0x2502, 0};
  for (UINTN y = row + 1; y + 1 < row + height; y++) {
    DrawString(column, y, side, 0);
    DrawString(column + width - 1, y, side, 0);
  }
  FreePoolAndClear(&line);
}

// The order matters: the box covers most of its shadow, and the frame comes last because filling
// writes spaces. A 20 x 4 box at column 10, row 5 leaves its shadow visible in columns 30 and 31
// and in row 9.
VOID DrawBox(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute, BOOLEAN withFrame,
             BOOLEAN withShadow) {
  if (withShadow) {
    FillScreenRect(column + 2, row + 1, width, height, 0);
  }
  FillScreenRect(column, row, width, height, attribute);
  if (withFrame && width != 0) {
    DrawBoxFrame(column, row, width, height);
  }
}
