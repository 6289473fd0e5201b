// The live and shadow screen buffers, saving and restoring them, the text
// mode, and the flush that sends only changed runs to the console.
#include "screen_buffer.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"

SCREEN_BUFFER *gScreenBuffer;
SCREEN_BUFFER *gShadowScreenBuffer;
constexpr UINT64 kScreenRowsAtLoad = 24;
constexpr UINT64 kScreenColumnsAtLoad = 80;
UINT64 gScreenRows = kScreenRowsAtLoad;
UINT64 gScreenColumns = kScreenColumnsAtLoad;
UINT64 gDirtyFirstRow = kDirtyNone;
UINT64 gDirtyLastRow = kDirtyNone;

// Runs of at most this many cells are written without comparing.
constexpr UINTN kShortRun = 10;

UINTN ScreenColumnsInUse() {
  return gScreenColumns < kScreenMaxColumns ? static_cast<UINTN>(gScreenColumns) : kScreenMaxColumns;
}

UINTN ScreenRowsInUse() {
  return gScreenRows < kScreenMaxRows ? static_cast<UINTN>(gScreenRows) : kScreenMaxRows;
}

EFI_STATUS InitScreenBuffers() {
  FreePoolAndClear(&gShadowScreenBuffer);
  gShadowScreenBuffer = static_cast<SCREEN_BUFFER *>(AllocZeroedPool(sizeof(SCREEN_BUFFER)));
  if (gShadowScreenBuffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreePoolAndClear(&gScreenBuffer);
  gScreenBuffer = static_cast<SCREEN_BUFFER *>(AllocZeroedPool(sizeof(SCREEN_BUFFER)));
  if (gScreenBuffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  ClearScreenBuffer();
  return EFI_SUCCESS;
}

VOID FreeScreenBuffers() {
  FreePoolAndClear(&gShadowScreenBuffer);
  FreePoolAndClear(&gScreenBuffer);
  gDirtyFirstRow = kDirtyNone;
  gDirtyLastRow = kDirtyNone;
  gScreenRows = kScreenRowsAtLoad;
  gScreenColumns = kScreenColumnsAtLoad;
}

VOID ClearScreenBuffer() {
  if (gScreenBuffer == nullptr) {
    return;
  }
  memcpy(gScreenBuffer->Tag, "SACT", 4);
  memset(gScreenBuffer->Attributes, kClearAttribute, kScreenCapacity);
  // Every page switch clears: the spaces are copied in doubling blocks.
  gScreenBuffer->Chars[0] = u' ';
  for (UINTN filled = 1; filled < kScreenCapacity; filled *= 2) {
    const UINTN count = filled < kScreenCapacity - filled ? filled : kScreenCapacity - filled;
    memcpy(gScreenBuffer->Chars + filled, gScreenBuffer->Chars, count * sizeof(CHAR16));
  }
}

VOID MarkScreenRowsDirty(UINT64 first, UINT64 last) {
  if (gDirtyFirstRow == kDirtyNone || first < gDirtyFirstRow) {
    gDirtyFirstRow = first;
  }
  if (gDirtyLastRow == kDirtyNone || last > gDirtyLastRow) {
    gDirtyLastRow = last;
  }
}

// Every row of the screen becomes dirty.
static VOID MarkWholeScreenDirty() {
  UINT64 last = gScreenRows - 1;
  if (gDirtyLastRow != kDirtyNone && gDirtyLastRow > last) {
    last = gDirtyLastRow;
  }
  gDirtyFirstRow = 0;
  gDirtyLastRow = last;
}

VOID ClearScreen() {
  ClearScreenBuffer();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST != nullptr ? gST->ConOut : nullptr;
  if (out != nullptr) {
    // Cosmetic calls: a console that refuses them still shows the buffer.
    (void)out->EnableCursor(out, FALSE);
    (void)out->SetAttribute(out, kClearAttribute);
    (void)out->ClearScreen(out);
  }
  MarkWholeScreenDirty();
}

SCREEN_BUFFER *SaveScreenBuffer() {
  if (gScreenBuffer == nullptr) {
    return nullptr;
  }
  SCREEN_BUFFER *copy = static_cast<SCREEN_BUFFER *>(AllocBootPool(sizeof(SCREEN_BUFFER)));
  if (copy == nullptr) {
    return nullptr;
  }
  memcpy(copy, gScreenBuffer, sizeof(SCREEN_BUFFER));
  memcpy(copy->Tag, "SSAV", 4);
  return copy;
}

VOID RestoreScreenBuffer(SCREEN_BUFFER *saved) {
  if (saved == nullptr || memcmp(saved->Tag, "SSAV", 4) != 0 || gScreenBuffer == nullptr ||
      gShadowScreenBuffer == nullptr) {
    return;
  }
  memset(gShadowScreenBuffer, 0, sizeof(SCREEN_BUFFER));
  memcpy(gScreenBuffer, saved, sizeof(SCREEN_BUFFER));
  memcpy(gScreenBuffer->Tag, "SACT", 4);
  MarkWholeScreenDirty();
  FlushScreenBuffer();
  FreePoolAndClear(&saved);
}

// Writes every cell of rows first..last one by one; used when the line
// buffer cannot be allocated. The shadow and the dirty range stay.
static VOID FlushCellByCell(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out, UINTN first, UINTN last, UINTN columns) {
  if (EFI_ERROR(out->SetCursorPosition(out, 0, first))) {
    return;
  }
  CHAR16 one[2] = {0, 0};
  for (UINTN cell = first * columns; cell < (last + 1) * columns; cell++) {
    UINT8 attribute = gScreenBuffer->Attributes[cell];
    if (cell == first * columns || attribute != gScreenBuffer->Attributes[cell - 1]) {
      if (EFI_ERROR(out->SetAttribute(out, attribute))) {
        return;
      }
    }
    one[0] = gScreenBuffer->Chars[cell];
    if (EFI_ERROR(out->OutputString(out, one))) {
      return;
    }
  }
}

namespace {

// What one flush has sent so far, so that attribute and cursor calls are
// made only when they change something.
struct FlushWriter {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out;
  CHAR16 *line;
  UINTN columns;
  bool attributeSent;
  UINT8 attribute;
  bool cursorKnown;
  UINTN cursorColumn, cursorRow;

  // Sends cells [start, end) of `row` (all of one attribute) in one string.
  // A wide character whose second cell lies at or past `end` goes out as a
  // space: on the bottom row it would fill the last cell and scroll.
  void Write(UINTN row, UINTN start, UINTN end) {
    const UINTN base = row * columns;
    UINTN length = 0;
    for (UINTN column = start; column < end; column += CharCells(gScreenBuffer->Chars[base + column])) {
      const CHAR16 ch = gScreenBuffer->Chars[base + column];
      line[length++] = column + CharCells(ch) > end ? u' ' : ch;
    }
    line[length] = 0;
    UINT8 runAttribute = gScreenBuffer->Attributes[base + start];
    if (!attributeSent || runAttribute != attribute) {
      if (EFI_ERROR(out->SetAttribute(out, runAttribute))) {
        return;
      }
      attributeSent = true;
      attribute = runAttribute;
    }
    if (!cursorKnown || cursorColumn != start || cursorRow != row) {
      if (EFI_ERROR(out->SetCursorPosition(out, start, row))) {
        return;
      }
    }
    if (EFI_ERROR(out->OutputString(out, line))) {
      cursorKnown = false;
      return;
    }
    cursorKnown = true;
    cursorColumn = end;
    cursorRow = row;
    if (end >= columns) {
      // A full row wraps to the next one only when the buffer is as wide as
      // the console; a clipped row leaves the cursor where it cannot be used.
      cursorColumn = 0;
      cursorRow = row + 1;
      cursorKnown = columns == gScreenColumns;
    }
  }
};

}  // namespace

// The cell after a character at `column`: a wide one steps over its second cell.
static UINTN NextCell(const SCREEN_BUFFER *buffer, UINTN base, UINTN column) {
  return column + CharCells(buffer->Chars[base + column]);
}

// Sends the changed runs of one row.
static VOID FlushRow(FlushWriter &writer, UINTN row, UINTN end) {
  const UINTN base = row * writer.columns;
  const UINT8 *liveAttributes = gScreenBuffer->Attributes + base;
  const UINT8 *shadowAttributes = gShadowScreenBuffer->Attributes + base;
  UINTN start = 0;
  while (start < end) {
    // One run: consecutive cells of one attribute.
    UINTN runEnd = start;
    while (runEnd < end && liveAttributes[runEnd] == liveAttributes[start]) {
      runEnd = NextCell(gScreenBuffer, base, runEnd);
    }
    if (runEnd > end) {
      runEnd = end;
    }
    if (runEnd - start <= kShortRun) {
      writer.Write(row, start, runEnd);
      start = runEnd;
      continue;
    }
    if (memcmp(liveAttributes + start, shadowAttributes + start, runEnd - start) != 0) {
      writer.Write(row, start, runEnd);
      start = runEnd;
      continue;
    }
    // Same attributes: find the first and last changed character.
    UINTN first = runEnd, last = runEnd;
    for (UINTN column = start; column < runEnd; column = NextCell(gScreenBuffer, base, column)) {
      if (gScreenBuffer->Chars[base + column] != gShadowScreenBuffer->Chars[base + column]) {
        if (first == runEnd) {
          first = column;
        }
        last = column;
      }
    }
    if (first == runEnd) {
      start = runEnd;
      continue;
    }
    // The cell after the last change, widened so that a wide character the
    // console shows there loses no half.
    UINTN lastEnd = NextCell(gScreenBuffer, base, last);
    CHAR16 liveLast = gScreenBuffer->Chars[base + last];
    bool widen = (!IsWideChar(liveLast) && IsWideChar(gShadowScreenBuffer->Chars[base + last])) ||
                 (IsWideChar(liveLast) && last + 1 < runEnd && IsWideChar(gShadowScreenBuffer->Chars[base + last + 1]));
    if (widen && lastEnd < runEnd) {
      UINTN widened = NextCell(gScreenBuffer, base, lastEnd);
      if (widened <= runEnd) {
        lastEnd = widened;
      }
    }
    if (lastEnd > runEnd) {
      lastEnd = runEnd;
    }
    if (first - start > kShortRun) {
      start = first;
      continue;
    }
    if (runEnd - start - (last - start) > kShortRun) {
      writer.Write(row, start, lastEnd);
      start = lastEnd;
      continue;
    }
    writer.Write(row, start, runEnd);
    start = runEnd;
  }
}

VOID FlushScreenBuffer() {
  if (gDirtyFirstRow == kDirtyNone || gDirtyLastRow == kDirtyNone || gST == nullptr || gST->ConOut == nullptr ||
      gScreenBuffer == nullptr || gShadowScreenBuffer == nullptr) {
    return;
  }
  const UINTN rows = ScreenRowsInUse();
  const UINTN columns = ScreenColumnsInUse();
  UINT64 first = gDirtyFirstRow, last = gDirtyLastRow;
  if (first > last) {
    UINT64 swap = first;
    first = last;
    last = swap;
  }
  if (rows == 0 || columns == 0 || first >= rows) {
    return;
  }
  if (last > rows - 1) {
    last = rows - 1;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  CHAR16 *line = static_cast<CHAR16 *>(AllocBootPool((columns + 1) * sizeof(CHAR16)));
  if (line == nullptr) {
    FlushCellByCell(out, first, last, columns);
    return;
  }
  FlushWriter writer = {out, line, columns, false, 0, false, 0, 0};
  for (UINTN row = first; row <= last; row++) {
    const UINTN base = row * columns;
    if (memcmp(gScreenBuffer->Attributes + base, gShadowScreenBuffer->Attributes + base, columns) == 0 &&
        memcmp(gScreenBuffer->Chars + base, gShadowScreenBuffer->Chars + base, columns * sizeof(CHAR16)) == 0) {
      continue;
    }
    // The bottom-right cell is never written, so the console never scrolls.
    const UINTN end = row == rows - 1 ? columns - 1 : columns;
    (void)out->EnableCursor(out, FALSE);
    FlushRow(writer, row, end);
  }
  const UINTN from = first * columns, count = (last - first + 1) * columns;
  memcpy(gShadowScreenBuffer->Attributes + from, gScreenBuffer->Attributes + from, count);
  memcpy(gShadowScreenBuffer->Chars + from, gScreenBuffer->Chars + from, count * sizeof(CHAR16));
  gDirtyFirstRow = kDirtyNone;
  gDirtyLastRow = kDirtyNone;
  FreePoolAndClear(&line);
}

EFI_STATUS SetTextModeForScreenSize() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST != nullptr ? gST->ConOut : nullptr;
  if (out == nullptr) {
    return EFI_NOT_READY;
  }
  (void)out->Reset(out, FALSE);
  // A size beyond the buffer's capacity is refused like a missing mode.
  bool fits = gScreenColumns <= kScreenMaxColumns && gScreenRows <= kScreenMaxRows;
  EFI_STATUS status = EFI_UNSUPPORTED;
  if (fits && out->Mode != nullptr) {
    for (INT32 mode = 0; mode < out->Mode->MaxMode; mode++) {
      UINTN columns = 0, rows = 0;
      if (EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(mode), &columns, &rows)) || columns != gScreenColumns ||
          rows != gScreenRows) {
        continue;
      }
      status = out->SetMode(out, static_cast<UINTN>(mode));
      break;
    }
  }
  if (EFI_ERROR(status)) {
    gScreenRows = 24;
    gScreenColumns = 80;
    status = out->SetMode(out, 0);
  }
  return status;
}
