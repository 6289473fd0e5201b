// The text post screen and its message area: lines other drivers print at
// post time, kept in the text screen buffer, wrapped and scrolled inside
// the area's rows, and shown below the small logo once the screen is drawn.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "hooks.h"
#include "logo.h"
#include "post_screen.h"
#include "post_flow.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "screen_buffer.h"
#include "startup.h"
#include "uefi/protocols/console_control.h"

constexpr UINT64 kPostAreaBottomAtLoad = 24;
constexpr UINT64 kPostAreaRightAtLoad = 80;
UINT64 gPostAreaBottom = kPostAreaBottomAtLoad;
UINT64 gPostAreaRight = kPostAreaRightAtLoad;
UINT64 gPostAreaLeft;
UINT64 gPostAreaTop;
UINT64 gPostCursorRow;
UINT64 gPostCursorColumn;
UINT8 gPostAreaOpen;

VOID ResetPostMessageArea() {
  gPostAreaBottom = kPostAreaBottomAtLoad;
  gPostAreaRight = kPostAreaRightAtLoad;
  gPostAreaLeft = 0;
  gPostAreaTop = 0;
  gPostCursorRow = 0;
  gPostCursorColumn = 0;
  gPostAreaOpen = 0;
}

namespace {

// The area's last row and column limit, within the buffer and the screen.
UINTN AreaBottom() {
  const UINTN rows = ScreenRowsInUse();
  return gPostAreaBottom < rows ? static_cast<UINTN>(gPostAreaBottom) : rows - 1;
}

UINTN AreaRight() {
  const UINTN columns = ScreenColumnsInUse();
  return gPostAreaRight < columns ? static_cast<UINTN>(gPostAreaRight) : columns;
}

UINTN AreaLeft() {
  const UINTN right = AreaRight();
  return gPostAreaLeft < right ? static_cast<UINTN>(gPostAreaLeft) : 0;
}

VOID BlankCells(UINTN first, UINTN count) {
  for (UINTN i = first; i < first + count && i < kScreenCapacity; i++) {
    gScreenBuffer->Chars[i] = u' ';
    gScreenBuffer->Attributes[i] = kClearAttribute;
  }
}

// Rows written so far: up to the cursor row, and that row too when the
// cursor is inside it.
UINTN PrintedRows() {
  if (gPostCursorRow < gPostAreaTop) return 0;
  UINT64 rows = gPostCursorRow - gPostAreaTop + (gPostCursorColumn > AreaLeft() ? 1 : 0);
  const UINTN limit = ScreenRowsInUse();
  return rows < limit ? static_cast<UINTN>(rows) : limit;
}

// Writes one line break: the next row at the area's left edge, scrolling
// when that passes the area's bottom.
VOID NextRow(UINTN *row, UINTN *column, UINTN *firstDirty, UINTN *lastDirty) {
  *column = AreaLeft();
  if (*row >= AreaBottom()) {
    *row = ScrollPostArea();
    *firstDirty = static_cast<UINTN>(gPostAreaTop);
    *lastDirty = AreaBottom();
    return;
  }
  (*row)++;
}

EFI_CONSOLE_CONTROL_PROTOCOL *ConsoleControl() {
  return static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(gSignOnConsoleControl);
}

}  // namespace

UINTN ScrollPostArea() {
  const UINTN bottom = AreaBottom();
  if (gScreenBuffer == nullptr || gPostAreaTop >= bottom) return bottom;
  const UINTN columns = ScreenColumnsInUse();
  const UINTN left = AreaLeft(), right = AreaRight();
  for (UINTN row = static_cast<UINTN>(gPostAreaTop); row < bottom; row++) {
    const UINTN to = row * columns + left, from = (row + 1) * columns + left;
    memmove(&gScreenBuffer->Chars[to], &gScreenBuffer->Chars[from], (right - left) * sizeof(CHAR16));
    memmove(&gScreenBuffer->Attributes[to], &gScreenBuffer->Attributes[from], right - left);
  }
  BlankCells(bottom * columns + left, right - left);
  return bottom;
}

EFI_STATUS PrintPostMessage(const CHAR16 *text, BOOLEAN newLine) {
  if (text == nullptr) return EFI_INVALID_PARAMETER;
  if (gScreenBuffer == nullptr) return EFI_NOT_READY;
  const UINTN columns = ScreenColumnsInUse();
  UINTN row = static_cast<UINTN>(gPostCursorRow), column = static_cast<UINTN>(gPostCursorColumn);
  UINTN firstDirty = row, lastDirty = row;
  if (row > AreaBottom()) {
    // A cursor left below the area (after a final line break) scrolls first.
    row = ScrollPostArea();
    column = AreaLeft();
    firstDirty = static_cast<UINTN>(gPostAreaTop);
    lastDirty = row;
  }
  if (column >= columns) column = 0;
  // Each piece is drawn from a NUL-terminated copy of at most one row.
  CHAR16 piece[kScreenMaxColumns + 1];
  const CHAR16 *at = text;
  while (*at != 0) {
    if (*at == u'\r' || *at == u'\n') {
      // CR LF is one break; a lone CR or LF is one each.
      if (at[0] == u'\r' && at[1] == u'\n') at++;
      at++;
      NextRow(&row, &column, &firstDirty, &lastDirty);
      if (row > lastDirty) lastDirty = row;
      continue;
    }
    UINTN length = 0;
    while (at[length] != 0 && at[length] != u'\r' && at[length] != u'\n' && length < kScreenMaxColumns) length++;
    const UINTN limit = newLine ? AreaRight() : columns;
    const UINTN available = limit > column ? limit - column : 0;
    memcpy(piece, at, length * sizeof(CHAR16));
    piece[length] = 0;
    UINTN fits = CountCharsFittingCells(piece, available);
    if (fits > length) fits = length;
    if (fits == 0) {
      if (column > AreaLeft()) {
        NextRow(&row, &column, &firstDirty, &lastDirty);
        if (row > lastDirty) lastDirty = row;
        continue;
      }
      // Not even one character fits an empty row: it is drawn clipped.
      fits = 1;
    }
    piece[fits] = 0;
    DrawString(column, row, piece, gPostAttribute);
    column += StringCells(piece);
    if (row < firstDirty) firstDirty = row;
    if (row > lastDirty) lastDirty = row;
    at += fits;
    // A cut piece goes on in the next row.
    if (*at != 0 && *at != u'\r' && *at != u'\n') {
      NextRow(&row, &column, &firstDirty, &lastDirty);
      if (row > lastDirty) lastDirty = row;
    }
  }
  if (newLine) {
    column = AreaLeft();
    row = row + 1 < ScreenRowsInUse() ? row + 1 : ScreenRowsInUse();
  } else if (column >= columns) {
    // Text that filled the row goes on in the next one.
    NextRow(&row, &column, &firstDirty, &lastDirty);
  }
  if (gPostAreaOpen) {
    MarkScreenRowsDirty(firstDirty, lastDirty);
    FlushScreenBuffer();
  }
  gPostCursorRow = row;
  gPostCursorColumn = column;
  return EFI_SUCCESS;
}

VOID ReflowScreenBuffer(UINTN newColumns, UINTN oldColumns) {
  if (gScreenBuffer == nullptr || newColumns == 0 || newColumns >= oldColumns || oldColumns > kScreenMaxColumns) {
    return;
  }
  UINTN rows = static_cast<UINTN>(gPostCursorRow) + 1;
  const UINTN maxRows = kScreenCapacity / oldColumns;
  if (rows > maxRows) rows = maxRows;
  for (UINTN row = 1; row < rows; row++) {
    memmove(&gScreenBuffer->Chars[row * newColumns], &gScreenBuffer->Chars[row * oldColumns],
            newColumns * sizeof(CHAR16));
    memmove(&gScreenBuffer->Attributes[row * newColumns], &gScreenBuffer->Attributes[row * oldColumns], newColumns);
  }
  BlankCells(rows * newColumns, rows * (oldColumns - newColumns));
}

VOID OpenPostMessageArea(UINTN firstRow) {
  if (gPostAreaOpen || gScreenBuffer == nullptr) return;
  gPostAreaBottom = AreaBottom();
  gPostAreaRight = AreaRight();
  const UINTN columns = ScreenColumnsInUse();
  const UINTN bottom = static_cast<UINTN>(gPostAreaBottom);
  if (firstRow > bottom) firstRow = bottom;
  const UINTN oldTop = gPostAreaTop < bottom ? static_cast<UINTN>(gPostAreaTop) : bottom;
  UINTN lines = PrintedRows();
  if (lines > ScreenRowsInUse() - oldTop) lines = ScreenRowsInUse() - oldTop;
  const UINTN capacity = bottom - firstRow + 1;
  // When the earlier lines do not all fit below the logo, the newest stay.
  const UINTN dropped = lines > capacity ? lines - capacity : 0;
  const UINTN kept = lines - dropped;
  const UINTN source = oldTop + dropped;
  if (kept != 0 && source != firstRow) {
    memmove(&gScreenBuffer->Chars[firstRow * columns], &gScreenBuffer->Chars[source * columns],
            kept * columns * sizeof(CHAR16));
    memmove(&gScreenBuffer->Attributes[firstRow * columns], &gScreenBuffer->Attributes[source * columns],
            kept * columns);
  }
  // What the move left behind, above the area or below its new end.
  const UINTN spanStart = oldTop < firstRow ? oldTop : firstRow;
  const UINTN spanEnd = oldTop + lines > firstRow + kept ? oldTop + lines : firstRow + kept;
  for (UINTN row = spanStart; row < spanEnd; row++) {
    if (row < firstRow || row >= firstRow + kept) BlankCells(row * columns, columns);
  }
  const UINT64 cursor = gPostCursorRow >= source ? gPostCursorRow - source + firstRow : firstRow;
  gPostCursorRow = cursor;
  gPostAreaTop = firstRow;
  gPostAreaOpen = 1;
  if (kept != 0) {
    MarkScreenRowsDirty(firstRow, firstRow + kept - 1);
    FlushScreenBuffer();
  }
}

VOID DrawTextPostScreen() {
  if (gST == nullptr || gST->ConOut == nullptr) return;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  const UINT8 before = gPostState;
  if (before < 6) gPostState = 1;
  if (ConsoleControl() != nullptr) (void)ConsoleControl()->SetMode(ConsoleControl(), EfiConsoleControlScreenText);
  UINTN columns = 80, rows = 24;
  if (out->Mode == nullptr || EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows))) {
    columns = 80;
    rows = 24;
  }
  if (rows > gScreenRows && columns > gScreenColumns) (void)SetTextModeForScreenSize();
  (void)out->EnableCursor(out, FALSE);
  (void)out->SetAttribute(out, kClearAttribute);
  (void)out->ClearScreen(out);
  if (before >= 6) {
    ClearBgrtDisplayedStatus();
    return;
  }
  UINTN firstRow = 0;
  LocateGop();
  UINTN W = 0, H = 0;
  if (gGop != nullptr && !EFI_ERROR(GopGetResolution(&W, &H))) {
    VOID *logo = nullptr;
    UINTN size = 0, volumes = 0;
    EFI_HANDLE *handles = nullptr;
    if (!EFI_ERROR(ReadFvFileRawSection(&TEXT_LOGO_FILE_GUID, &logo, &size, &volumes, &handles))) {
      const UINT64 textWidth = gScreenColumns * kGlyphWidth, textHeight = gScreenRows * kGlyphHeight;
      const UINTN x = W > textWidth ? static_cast<UINTN>((W - textWidth) / 2) : 0;
      const UINTN y = H > textHeight ? static_cast<UINTN>((H - textHeight) / 2) : 0;
      UINTN w = 0, h = 0;
      if (EFI_ERROR(DrawLogoImage(logo, size, LOGO_TOP_LEFT, x, y, FALSE, &w, &h))) h = 0;
      FreePoolAndClear(&logo);
      ClearBgrtDisplayedStatus();
      firstRow = (h + kGlyphHeight - 1) / kGlyphHeight;
    }
  }
  if (before == 7) gPostState = 7;
  (void)out->ClearScreen(out);
  (void)out->EnableCursor(out, FALSE);
  if (gPostAreaOpen && gShadowScreenBuffer != nullptr && gPostAreaTop <= AreaBottom()) {
    // The console was cleared under an open area: its rows are sent again.
    const UINTN columnsInUse = ScreenColumnsInUse();
    const UINTN top = static_cast<UINTN>(gPostAreaTop), bottom = AreaBottom();
    memset(&gShadowScreenBuffer->Chars[top * columnsInUse], 0, (bottom - top + 1) * columnsInUse * sizeof(CHAR16));
    MarkScreenRowsDirty(top, bottom);
    FlushScreenBuffer();
  } else {
    OpenPostMessageArea(firstRow);
  }
  CallHook(HOOK_TEXT_POST_SCREEN_SHOWN, EmptyHandler);
}
