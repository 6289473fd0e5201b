// The password box of the boot, setup-entry and disk prompts: a framed box
// with a title, a masked input row, and messages on that row.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "hooks.h"
#include "passwords.h"
#include "post_input.h"
#include "screen_buffer.h"
#include "startup.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/simple_text_in.h"

// Draws a framed password box on the shared text screen buffer, reads keys into the caller's
// buffer behind asterisks, and shows messages on the input row. DrawPasswordBox comes first: it
// works out the column and row that the caller hands to the other two entry points. Each entry
// point first looks for a replacement in gUiOverride and draws for itself only when there is none.
// Drawing goes to the buffer, then the touched rows are marked dirty and flushed. The key loop and
// the wait for Enter both take their keys from WaitForPasswordKey.
extern UINT64 gSetupHiiHandle;

namespace {

constexpr UINT8 kBoxAttribute = 0x1F;
constexpr UINT8 kInputAttribute = 0x71;
// As a title id this means a box without a title; no string is looked up for it.
constexpr UINT16 kNoString = 0xFFFF;
constexpr UINT16 kScanEsc = 0x17;
// 50 ms in 100 ns units.
constexpr UINT64 kKeyPoll = 500000;

// These signatures belong to slots 9, 10 and 11 of gUiOverride. The slots are untyped pointers, so
// a wrong parameter list here would go unnoticed until the call.
typedef EFI_STATUS(EFIAPI *OVERRIDE_READ_KEYS)(CHAR16 *buffer, UINTN maximum, UINTN column, UINTN row);
typedef EFI_STATUS(EFIAPI *OVERRIDE_DRAW_BOX)(UINT16 titleId, UINTN width, UINTN *column, UINTN *row);
typedef EFI_STATUS(EFIAPI *OVERRIDE_SHOW_MESSAGE)(UINTN width, UINT16 stringId, UINTN column, UINTN row,
                                                  BOOLEAN wait);

// Reads gUiOverride as a plain array of pointers. Null, whether from a failed publish, no override
// or an empty slot, sends the caller on to its own drawing.
VOID *OverrideSlot(UINTN slot) {
  if (EFI_ERROR(PublishSetupContext()) || gUiOverride == nullptr) return nullptr;
  return static_cast<VOID **>(gUiOverride)[slot];
}

// The caller frees the string with FreePoolAndClear.
CHAR16 *OwnString(UINT16 id) { return LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle), id, nullptr); }

// One key through the board's key protocol, waiting until one comes; queued
// keys stay queued, so that typed text arrives whole.
EFI_STATUS WaitForPasswordKey(KEY_DATA_RECORD *key) {
  KEY_DATA_INPUT_PROTOCOL *input = nullptr;
  if (gST->ConsoleInHandle == nullptr) return EFI_NOT_READY;
  EFI_STATUS status =
      gBS->HandleProtocol(gST->ConsoleInHandle, &KEY_DATA_INPUT_PROTOCOL_GUID, reinterpret_cast<VOID **>(&input));
  if (EFI_ERROR(status)) return status;
  for (;;) {
    status = input->ReadKey(input, key);
    if (!EFI_ERROR(status) && !IsEmptyPartialKey(key)) return EFI_SUCCESS;
    EFI_EVENT timer = nullptr;
    // The timer bounds each wait to 50 ms, after which ReadKey is tried again even if WaitForKey
    // was not signalled.
    status = CreateTimerEvent(&timer, nullptr, nullptr, TimerRelative, kKeyPoll, TPL_CALLBACK);
    if (EFI_ERROR(status)) return status;
    EFI_EVENT events[2] = {input->WaitForKey, timer};
    UINTN index = 0;
    status = gBS->WaitForEvent(2, events, &index);
    // Closed before the status is looked at, so that no round leaves a timer event behind.
    CloseTimerEvent(&timer);
    // Called from a notification (a disk that arrives late) nothing may
    // wait on events: poll instead.
    if (status == EFI_UNSUPPORTED) status = gBS->Stall(kKeyPoll / 10);
    // The stall counts microseconds: 500000 / 10 = 50000, the same 50 ms as the timer. After it
    // the loop goes on; another error ends the wait for good.
    if (EFI_ERROR(status)) return status;
  }
}

VOID ResetConsoleInput() {
  if (gST->ConIn != nullptr) (void)gST->ConIn->Reset(gST->ConIn, FALSE);
}

}  // namespace

EFI_STATUS DrawPasswordBox(UINT16 titleId, UINTN width, UINTN *column, UINTN *row) {
  if (column == nullptr || row == nullptr) return EFI_INVALID_PARAMETER;
  if (VOID *slot = OverrideSlot(10)) return reinterpret_cast<OVERRIDE_DRAW_BOX>(slot)(titleId, width, column, row);
  if (gScreenBuffer == nullptr) return EFI_NOT_READY;
  EFI_CONSOLE_CONTROL_PROTOCOL *control = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, nullptr,
                                     reinterpret_cast<VOID **>(&control))) &&
      control != nullptr) {
    (void)control->SetMode(control, EfiConsoleControlScreenText);
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  // 80 by 24 stands in when there is no console or its mode can't be queried. A failed query may
  // have touched the values, so they are set again.
  UINTN columns = 80, rows = 24;
  if (out != nullptr && out->Mode != nullptr &&
      EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows))) {
    columns = 80;
    rows = 24;
  }
  if (columns != gScreenColumns || rows != gScreenRows) (void)SetTextModeForScreenSize();
  ClearGopScreen();
  FlushScreenBuffer();

  CHAR16 *title = titleId != kNoString ? OwnString(titleId) : nullptr;
  UINTN screenColumns = ScreenColumnsInUse(), screenRows = ScreenRowsInUse();
  // Two cells on each side of the input. With 80 columns and a width of 20 the box is 24 wide from
  // column 27, and the input row starts at column 29.
  width += 4;
  if (title != nullptr && StringCells(title) + 6 > width) width = StringCells(title) + 6;
  UINTN lines = 1;
  if (screenColumns > 2 && width >= screenColumns - 2) {
    // Rounds up the number of title rows for a box that must shrink to the screen less two
    // columns: on 80 columns, a width of 78 gives 155 / 78 = 1 and 79 gives 156 / 78 = 2.
    lines = (width + screenColumns - 3) / (screenColumns - 2);
    width = screenColumns - 2;
  }
  // Centres a box of five rows, the height with a one-line title. On 25 rows, top is 10 and the
  // input row 12; a longer title makes the box grow downwards.
  UINTN top = screenRows > 5 ? (screenRows - 5) / 2 : 0;
  UINTN left = screenColumns > width + 2 ? (screenColumns - width - 2) / 2 : 0;
  FillScreenRect(left, top, width, lines + 4, kBoxAttribute);
  DrawBoxFrame(left, top, width, lines + 4);
  if (title != nullptr) {
    // Drawn after the frame, because the title starts on the frame's top row and would be
    // overwritten by it.
    DrawMultilineString(left + 2, top, width > 3 ? width - 3 : 1, lines, title, kBoxAttribute);
    FreePoolAndClear(&title);
  }
  *column = screenColumns > width ? (screenColumns - width) / 2 + 1 : 1;
  *row = top + lines + 1;
  // From the top row of the box to its last: with one title line and the input on row 12, rows 10
  // to 14.
  MarkScreenRowsDirty(*row > lines + 1 ? *row - lines - 1 : 0, *row + 2);
  FlushScreenBuffer();
  return EFI_SUCCESS;
}

EFI_STATUS ShowPasswordBoxMessage(UINTN width, UINT16 stringId, UINTN column, UINTN row, BOOLEAN waitForEnter) {
  if (VOID *slot = OverrideSlot(11)) {
    return reinterpret_cast<OVERRIDE_SHOW_MESSAGE>(slot)(width, stringId, column, row, waitForEnter);
  }
  if (gScreenBuffer == nullptr) return EFI_NOT_READY;
  CHAR16 *text = OwnString(stringId);
  FillScreenRect(column, row, width, 1, kBoxAttribute);
  if (text != nullptr) DrawString(column, row, text, kBoxAttribute);
  MarkScreenRowsDirty(row > 2 ? row - 2 : 0, row + 2);
  FlushScreenBuffer();
  if (waitForEnter) {
    KEY_DATA_RECORD key = {};
    do {
      // A failed key read ends the wait as Enter does, so a missing keyboard can't hold the caller
      // here.
      if (EFI_ERROR(WaitForPasswordKey(&key))) break;
    } while (key.UnicodeChar != u'\r');
    // Clears as many cells as the text has, not `width`, since the message may be longer than the
    // input row.
    UINTN cells = text != nullptr ? StringCells(text) : 0;
    FillScreenRect(column, row, cells, 1, kBoxAttribute);
    MarkScreenRowsDirty(row, row);
    FlushScreenBuffer();
  }
  FreePoolAndClear(&text);
  return EFI_SUCCESS;
}

EFI_STATUS ReadPasswordKeys(CHAR16 *buffer, UINTN maximum, UINTN column, UINTN row) {
  if (buffer == nullptr || maximum == 0) return EFI_INVALID_PARAMETER;
  if (VOID *slot = OverrideSlot(9)) return reinterpret_cast<OVERRIDE_READ_KEYS>(slot)(buffer, maximum, column, row);
  // The buffer must have room for maximum + 1 characters. Zeroing all of it keeps the text
  // terminated at every length.
  WipeBuffer(buffer, (maximum + 1) * sizeof(CHAR16));
  if (gScreenBuffer == nullptr) return EFI_NOT_READY;
  // Holds only asterisks and blanks, with a zero behind them as terminator; typed characters never
  // go into it.
  CHAR16 *cells = static_cast<CHAR16 *>(AllocZeroedPool((maximum + 1) * sizeof(CHAR16)));
  if (cells == nullptr) return EFI_OUT_OF_RESOURCES;
  FillScreenRect(column, row, maximum, 1, kInputAttribute);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  MarkScreenRowsDirty(row, row);
  FlushScreenBuffer();
  if (out != nullptr) {
    (void)out->SetCursorPosition(out, column, row);
    (void)out->EnableCursor(out, TRUE);
  }
  UINTN length = 0;
  EFI_STATUS status = EFI_SUCCESS;
  for (;;) {
    KEY_DATA_RECORD key = {};
    status = WaitForPasswordKey(&key);
    if (EFI_ERROR(status)) break;
    if (key.ScanCode == kScanEsc) {
      ResetConsoleInput();
      WipeBuffer(buffer, (maximum + 1) * sizeof(CHAR16));
      length = 0;
      status = EFI_ABORTED;
      break;
    }
    CHAR16 ch = key.UnicodeChar;
    if (ch == 0 && key.ScanCode == 0) {
      CallHook(HOOK_INPUT_REJECTED, nullptr);
    } else if (ch == 0x08) {
      // The zero moves the terminator back with the length; at length 0 the key does nothing.
      if (length > 0) buffer[--length] = 0;
    } else if (ch == u'\r') {
      // Drops keys still waiting in ConIn. Enter on an empty row also succeeds, with an empty
      // text.
      ResetConsoleInput();
      status = EFI_SUCCESS;
      break;
    } else if (ch >= 0x20 && ch <= 0x7E && length < maximum) {
      buffer[length++] = ch;
    }
    WipeBuffer(&key, sizeof(key));
    // The whole row is rebuilt, so that a backspace also removes its asterisk.
    for (UINTN i = 0; i < maximum; i++) cells[i] = i < length ? u'*' : u' ';
    DrawString(column, row, cells, kInputAttribute);
    MarkScreenRowsDirty(row, row);
    FlushScreenBuffer();
    // The cursor stands behind the last asterisk, but stays on the last cell when the row is full:
    // column + 19 for 20 characters.
    if (out != nullptr) (void)out->SetCursorPosition(out, column + (length < maximum ? length : maximum - 1), row);
  }
  // Each way out of the loop passes here. After a failed key read the buffer still holds what was
  // typed, and the caller has to wipe it.
  if (out != nullptr) (void)out->EnableCursor(out, FALSE);
  FreePoolAndClear(&cells);
  return status;
}
