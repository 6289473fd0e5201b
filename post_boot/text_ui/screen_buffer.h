// The text screen: a live buffer that every text-mode screen draws into, a
// shadow of what the console shows, the drawing primitives, and the flush
// that sends only the changed runs of cells to ConOut.
#pragma once

#include <cstddef>

#include "hii_strings.h"
#include "uefi/uefi.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/simple_text_out.h"

constexpr UINTN kScreenMaxColumns = 100;
constexpr UINTN kScreenMaxRows = 31;
constexpr UINTN kScreenCapacity = kScreenMaxColumns * kScreenMaxRows;
constexpr UINT64 kDirtyNone = 0xFFFF;
constexpr UINT8 kClearAttribute = 0x07;

struct SCREEN_BUFFER {
  CHAR8 Tag[4];  // "SACT" live, "SSAV" a saved copy
  UINT8 Attributes[kScreenCapacity];
  CHAR16 Chars[kScreenCapacity];
};
static_assert(sizeof(SCREEN_BUFFER) == 9304, "SCREEN_BUFFER layout");
static_assert(offsetof(SCREEN_BUFFER, Chars) == 3104, "SCREEN_BUFFER layout");

enum : UINT8 { JUSTIFY_CENTER = 0, JUSTIFY_LEFT = 1, JUSTIFY_RIGHT = 2 };

extern SCREEN_BUFFER *gScreenBuffer;
extern SCREEN_BUFFER *gShadowScreenBuffer;
extern UINT64 gScreenRows;
extern UINT64 gScreenColumns;
extern UINT64 gDirtyFirstRow;
extern UINT64 gDirtyLastRow;
extern EFI_GRAPHICS_OUTPUT_PROTOCOL *gGop;

// The text size the buffers work in: gScreenColumns x gScreenRows clipped
// to the buffer's 100 x 31 capacity, so a larger console mode is drawn in
// its top-left part and never indexed past the buffer.
UINTN ScreenColumnsInUse();
UINTN ScreenRowsInUse();

// ---- Buffer management (screen_buffer.cpp) ----

// Reallocates both buffers (the shadow zero-filled, so the first flush
// writes every cell); EFI_OUT_OF_RESOURCES when either allocation fails.
EFI_STATUS InitScreenBuffers();
// Frees both buffers (engine teardown).
VOID FreeScreenBuffers();
// Tag, attribute 7 and a space in every cell of the live buffer.
VOID ClearScreenBuffer();
// Clears the live buffer and the console, and marks every row dirty.
VOID ClearScreen();
// A pool copy of the live buffer tagged "SSAV"; null when the pool is out.
SCREEN_BUFFER *SaveScreenBuffer();
// Puts a saved copy back on screen and frees it; ignores null and buffers
// not tagged "SSAV".
VOID RestoreScreenBuffer(SCREEN_BUFFER *saved);
// Widens the dirty range to rows first..last.
VOID MarkScreenRowsDirty(UINT64 first, UINT64 last);
// Writes the changed runs of the dirty rows to ConOut.
VOID FlushScreenBuffer();
// Selects the console mode of gScreenColumns x gScreenRows, falling back to
// mode 0 and 80 x 24; the status of the last SetMode.
EFI_STATUS SetTextModeForScreenSize();

// ---- Drawing (screen_draw.cpp); positions in cells, nothing flushes ----

// A string that may hold colour sequences; clipped at the end of the row.
VOID DrawString(UINTN column, UINTN row, const CHAR16 *text, UINT8 attribute);
// One line placed between left and right (exclusive) by a JUSTIFY_ code.
VOID DrawAlignedString(UINTN left, UINTN right, UINTN row, UINT8 justification, const CHAR16 *text,
                       UINT8 attribute);
// The text wrapped to `width` cells, at most `maxLines` lines from `row` on.
VOID DrawMultilineString(UINTN column, UINTN row, UINTN width, UINTN maxLines, const CHAR16 *text,
                         UINT8 attribute);
// One character in white on black at a cell index.
VOID DrawCellChar(CHAR16 ch, UINTN cell);
// Spaces in one attribute; the last column and the bottom row are left alone.
VOID FillScreenRect(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute);
// A single-line frame on the rectangle's edge cells, in the cells' attributes.
VOID DrawBoxFrame(UINTN column, UINTN row, UINTN width, UINTN height);
// A filled box, optionally framed and with a drop shadow.
VOID DrawBox(UINTN column, UINTN row, UINTN width, UINTN height, UINT8 attribute, BOOLEAN withFrame,
             BOOLEAN withShadow);

// ---- Text helpers (text_helpers.cpp) ----

// The text broken into LF-separated lines of at most `width` cells; null
// when the pool is out. A width below one character still advances by one
// character a line. The caller frees the result.
CHAR16 *WrapText(const CHAR16 *text, UINTN width, UINT16 *lineCount);
// How many leading characters fit into `cells`.
UINT16 CountCharsFittingCells(const CHAR16 *text, UINTN cells);
// True when the character is two cells wide (its width / 19 is 2).
inline BOOLEAN IsWideChar(CHAR16 ch) { return GetCharPixelWidth(ch) / 19 == 2; }
// Cells a character takes: 2 for a wide one, else 1.
inline UINTN CharCells(CHAR16 ch) { return IsWideChar(ch) ? 2 : 1; }
// Cell width of a string (GetStringPixelWidth / 19).
UINTN StringCells(const CHAR16 *text);
// Absent fields of a colour sequence.
constexpr UINT8 kAnsiFieldAbsent = 0xFF;
// Parses ESC [ intensity ; foreground ; background m at the start of the
// text; the index of the closing "m", 0 when there is no valid sequence.
UINTN ParseAnsiColorEscape(const CHAR16 *text, UINT8 *intensity, UINT8 *foreground, UINT8 *background);
// The attribute a colour sequence at `text` gives, starting from `base`.
UINT8 ApplyAnsiColorEscape(const CHAR16 *text, UINT8 base, UINTN *length);
// Copies the text's last colour sequence into `carry` (12 characters).
VOID GetLastAnsiEscape(const CHAR16 *text, CHAR16 *carry);
// A copy without colour sequences (real and literal "\x1b[" forms).
CHAR16 *StripAnsiEscapes(const CHAR16 *text);
// Digits in base code 10, 16 or 32 (signed decimal); other codes give 0.
UINT64 ParseNumberString(const CHAR16 *text, UINT8 baseCode);
// "07" or "12" into a 5-character buffer.
CHAR16 *FormatTwoDigits(UINTN value, CHAR16 *buffer);

// ---- Graphics output (gop_screen.cpp) ----

VOID LocateGop();
VOID ClearGopScreen();
