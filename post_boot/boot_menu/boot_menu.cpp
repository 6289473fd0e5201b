// The boot-menu list, the text boot menu and the boot of the choice.
#include "boot_menu.h"

#include <cstring>

#include "confirm_requests.h"
#include "boot_options.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hook_table.h"
#include "hooks.h"
#include "post_hotkeys.h"
#include "post_screen.h"
#include "screen_buffer.h"
#include "setup_engine.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/simple_text_in.h"

// Builds the list of boot entries, lets the user pick one in a scrolling text window and boots it,
// then the others. ShowBootMenuAtPost runs these steps in order and passes the boot through a
// hook. The menu's state is in globals: gBootMenuCursor is the entry's index in the list,
// gBootMenuCursorRow its row in the window, and their difference is the entry on the top row.
// Drawing goes to the screen buffer and is shown by FlushScreenBuffer. Names are borrowed unless
// an item's OwnsName is set.
BOOT_MENU_ITEM *gBootMenuItems;
UINT32 gBootMenuItemCount;
UINT16 gBootMenuChoice;
INT32 gBootMenuCursor;
INT32 gBootMenuCursorRow;

namespace {

constexpr UINT16 kMissingBootNowCount = 2;
constexpr UINTN kShortenFrom = 28;
// 25 characters and three dots make 28, so a shortened name is never longer than the name it
// replaces.
constexpr UINTN kShortKeep = 25;

// The screen's places.
constexpr UINTN kFrameColumn = 17;
constexpr UINTN kFrameWidth = 35;
constexpr UINTN kTitleFrameRow = 7;
constexpr UINTN kTitleColumn = 30;
constexpr UINTN kTitleRow = 8;
constexpr UINTN kWindowFrameRow = 9;
constexpr UINTN kNameColumn = 20;
constexpr UINTN kFirstNameRow = 10;
// The last column inside the frame, whose right border is at 17 + 35 - 1 = 51.
constexpr UINTN kMarkColumn = 50;
// From column 20 these cells reach column 62, over the scroll marks and the right border, so both
// must be drawn after the names.
constexpr UINTN kBlankCells = 43;
constexpr UINT8 kNameAttribute = 0x07;
constexpr UINT8 kHighlightAttribute = 0x0F;

constexpr UINT16 kScanUp = 0x01;
constexpr UINT16 kScanDown = 0x02;
constexpr UINT16 kScanEsc = 0x17;

UINT32 VisibleRows() {
  return gBootMenuItemCount < BOOT_MENU_WINDOW_ROWS ? gBootMenuItemCount : BOOT_MENU_WINDOW_ROWS;
}

// Entry shown at the window's top row.
INT32 WindowTop() { return gBootMenuCursor - gBootMenuCursorRow; }

VOID DrawNameRow(UINT32 windowRow) {
  UINTN row = kFirstNameRow + windowRow;
  INT32 entry = WindowTop() + static_cast<INT32>(windowRow);
  CHAR16 blanks[kBlankCells + 1];
  for (UINTN i = 0; i < kBlankCells; i++) blanks[i] = u' ';
  blanks[kBlankCells] = 0;
  // Wipes the row first, or the tail of a longer name would remain after scrolling.
  DrawString(kNameColumn, row, blanks, 0);
  // Leaves a row without an entry blank.
  if (entry < 0 || static_cast<UINT32>(entry) >= gBootMenuItemCount) return;
  const CHAR16 *name = gBootMenuItems[entry].Name;
  DrawString(kNameColumn, row, name != nullptr ? name : u"",
             entry == gBootMenuCursor ? kHighlightAttribute : kNameAttribute);
}

VOID DrawFrames() {
  UINT32 visible = VisibleRows();
  // The frames take the attribute of the cells under them.
  FillScreenRect(kFrameColumn, kTitleFrameRow, kFrameWidth, 1, kNameAttribute);
  DrawBoxFrame(kFrameColumn, kTitleFrameRow, kFrameWidth, 3);
  // The title box covers rows 7 to 9 and this frame starts on row 9, so they share a line. Two
  // more rows than names make room for its top and bottom: 8 names on rows 10 to 17 end at row 18.
  DrawBoxFrame(kFrameColumn, kWindowFrameRow, kFrameWidth, visible + 2);
  if (gScreenRows > kWindowFrameRow) {
    // The shared line needs tees where the second frame drew its corners.
    DrawString(kFrameColumn, kWindowFrameRow, u"\x251C", kNameAttribute);
    DrawString(kFrameColumn + kFrameWidth - 1, kWindowFrameRow, u"\x2524", kNameAttribute);
  }
}

// The up mark when entries lie above the window, the down mark when some
// lie below it; a blank where a mark is not due.
VOID DrawBootMenuScrollMarks() {
  UINT32 visible = VisibleRows();
  if (gBootMenuItemCount <= BOOT_MENU_WINDOW_ROWS) return;
  INT32 top = WindowTop();
  if (gScreenRows > kFirstNameRow) {
    DrawString(kMarkColumn, kFirstNameRow, top > 0 ? u"\x25B2" : u" ", kNameAttribute);
  }
  UINTN downRow = visible + kFirstNameRow - 1;
  if (gScreenRows > downRow) {
    // With 12 entries and 8 rows, top 3 gives 11 and the mark is shown; top 4 gives 12 and the
    // last entry is in view.
    DrawString(kMarkColumn, downRow, static_cast<UINT32>(top) + visible < gBootMenuItemCount ? u"\x25BC" : u" ",
               kNameAttribute);
  }
}

// The order matters: the blanks of the name rows overwrite the border and the marks, which are
// then put back.
VOID RedrawWindow() {
  for (UINT32 r = 0; r < VisibleRows(); r++) DrawNameRow(r);
  DrawFrames();
  DrawBootMenuScrollMarks();
  MarkScreenRowsDirty(kTitleFrameRow, kFirstNameRow + BOOT_MENU_WINDOW_ROWS + 1);
}

// Cursor and row change together, so the window's top stays and only the highlight moves. The
// caller checks both bounds.
VOID MoveBootMenuHighlight(INT32 step) {
  gBootMenuCursor += step;
  gBootMenuCursorRow += step;
  RedrawWindow();
}

// Called on the top row: the cursor goes back one entry while the row stays 0, so the top entry
// goes back by one too.
VOID ScrollBootMenuUp() {
  gBootMenuCursor--;
  gBootMenuCursorRow = 0;
  RedrawWindow();
}

// Called on the bottom row: from cursor 7 on row 7, the cursor becomes 8 and the row stays 7, so
// the top goes from 0 to 1.
VOID ScrollBootMenuDown() {
  gBootMenuCursor++;
  gBootMenuCursorRow = static_cast<INT32>(VisibleRows()) - 1;
  RedrawWindow();
}

// Reads until the console reports an error, which discards keys pressed before the menu was ready
// for the next one.
VOID DropWaitingKeys() {
  EFI_INPUT_KEY key;
  while (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &key))) {
  }
}

// The read can fail even after the event was signalled; the menu's loop takes either failure as no
// key and waits again.
EFI_STATUS WaitForKey(EFI_INPUT_KEY *key) {
  UINTN index = 0;
  EFI_STATUS status = gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &index);
  if (EFI_ERROR(status)) return status;
  return gST->ConIn->ReadKeyStroke(gST->ConIn, key);
}

}  // namespace

// Writes exactly n characters, and no terminator when the source has n or more. A null source
// gives n zeros.
VOID CopyStringPadded(CHAR16 *destination, const CHAR16 *source, UINTN n) {
  UINTN i = 0;
  for (; source != nullptr && i < n && source[i] != 0; i++) destination[i] = source[i];
  for (; i < n; i++) destination[i] = 0;
}

VOID FreeBootMenuList() {
  for (UINT32 i = 0; gBootMenuItems != nullptr && i < gBootMenuItemCount; i++) {
    // Only shortened copies are freed here; other names still belong to the boot options.
    if (gBootMenuItems[i].OwnsName) {
      CHAR16 *owned = const_cast<CHAR16 *>(gBootMenuItems[i].Name);
      FreePoolAndClear(&owned);
    }
  }
  FreePoolAndClear(&gBootMenuItems);
  gBootMenuItemCount = 0;
}

EFI_STATUS BuildBootMenuList() {
  GuiSetup().BeginSetupEntry();
  UINT16 entries = GetBootEntryCount();
  EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootNowCount"), &BOOT_NOW_COUNT_VARIABLE_GUID,
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(entries), &entries);
  if (EFI_ERROR(status)) ReportEngineFailure("BootNowCount write", status);
  status = LoadVariableCache(&gVariableCache, gStdDefaultsCache);
  if (EFI_ERROR(status)) return status;
  gScreenColumns = kScreenMaxColumns;
  gScreenRows = kScreenMaxRows;

  UINT16 count = kMissingBootNowCount;
  UINTN size = sizeof(count);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootNowCount"), &BOOT_NOW_COUNT_VARIABLE_GUID, nullptr,
                                 &size, &count)) ||
      size != sizeof(count)) {
    // Set again because the failed or wrongly sized read may have changed count.
    count = kMissingBootNowCount;
  }
  // Another driver may have written any count: never more items than
  // entries exist.
  entries = GetBootEntryCount();
  // A stored 5 with 3 entries becomes 3; the fallback of 2 with a single entry becomes 1.
  if (count > entries) count = entries;

  FreeBootMenuList();
  if (count == 0) return EFI_SUCCESS;
  gBootMenuItems = static_cast<BOOT_MENU_ITEM *>(AllocZeroedPool(count * sizeof(BOOT_MENU_ITEM)));
  if (gBootMenuItems == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINT32 i = 0; i < count; i++) {
    gBootMenuItems[i].Name = GetBootOptionNameByIndex(i, FALSE);
    gBootMenuItems[i].EntryIndex = i;
  }
  // Published only once the items are filled, so a failed allocation leaves a null list with count
  // 0.
  gBootMenuItemCount = count;
  return EFI_SUCCESS;
}

VOID ShortenBootMenuNames() {
  // Shortened copies: the names belong to the boot options, whose
  // descriptions other screens and the save still use.
  for (UINT32 i = 0; i < gBootMenuItemCount; i++) {
    const CHAR16 *name = gBootMenuItems[i].Name;
    const UINTN length = StringLength(name);
    // A shortened name has 28 characters and would qualify again, so OwnsName keeps a second call
    // from replacing the copy and losing its memory.
    if (length < kShortenFrom || gBootMenuItems[i].OwnsName) continue;
    CHAR16 *copy = static_cast<CHAR16 *>(AllocZeroedPool((kShortenFrom + 1) * sizeof(CHAR16)));
    // Without memory the item keeps its full name.
    if (copy == nullptr) continue;
    // Fills characters 0 to 24 without a terminator; the zeroed allocation supplies the one
    // AppendString looks for.
    CopyStringPadded(copy, name, kShortKeep);
    AppendString(copy, u"...");
    gBootMenuItems[i].Name = copy;
    gBootMenuItems[i].OwnsName = TRUE;
  }
}

EFI_STATUS ShowTextBootMenu() {
  if (gST == nullptr || gST->ConOut == nullptr || gST->ConIn == nullptr) return EFI_NOT_READY;
  // Over the quiet-boot logo the console shows no text until it is back in
  // text mode.
  auto *control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(gSignOnConsoleControl);
  if (control != nullptr) (void)control->SetMode(control, EfiConsoleControlScreenText);
  EFI_STATUS status = SetTextModeForScreenSize();
  if (EFI_ERROR(status)) ReportEngineFailure("boot menu text mode", status);
  ClearGopScreen();
  ClearScreen();
  status = InitScreenBuffers();
  if (EFI_ERROR(status)) return status;
  ClearScreenBuffer();
  // Must follow the list's building and precede the first drawing.
  ShortenBootMenuNames();

  gBootMenuCursor = 0;
  gBootMenuCursorRow = 0;
  DrawString(kTitleColumn, kTitleRow, u"BBS MENU", kHighlightAttribute);
  RedrawWindow();
  gST->ConOut->SetCursorPosition(gST->ConOut, kNameColumn, kFirstNameRow);
  FlushScreenBuffer();

  for (;;) {
    DropWaitingKeys();
    EFI_INPUT_KEY key = {};
    status = WaitForKey(&key);
    if (EFI_ERROR(status)) continue;
    if (key.ScanCode == kScanEsc) {
      gBootMenuChoice = 0;
      // Esc also returns success, so the caller goes on to boot entry 0 through its own hook call.
      CallHook(HOOK_BEFORE_DEFAULT_BOOT, nullptr);
      return EFI_SUCCESS;
    }
    if (key.UnicodeChar == u'\r') {
      // With an empty list Enter leaves gBootMenuChoice as it was, which is 0 when coming from
      // ShowBootMenuAtPost.
      if (gBootMenuCursor >= 0 && static_cast<UINT32>(gBootMenuCursor) < gBootMenuItemCount) {
        gBootMenuChoice = static_cast<UINT16>(gBootMenuCursor);
      }
      return EFI_SUCCESS;
    }
    if (key.ScanCode == kScanUp && gBootMenuCursor > 0) {
      // The highlight moves inside the window while it can; the list scrolls only from the top
      // row.
      if (gBootMenuCursorRow > 0) {
        MoveBootMenuHighlight(-1);
      } else {
        ScrollBootMenuUp();
      }
    } else if (key.ScanCode == kScanDown && static_cast<UINT32>(gBootMenuCursor) + 1 < gBootMenuItemCount) {
      if (static_cast<UINT32>(gBootMenuCursorRow) + 1 < VisibleRows()) {
        MoveBootMenuHighlight(1);
      } else {
        ScrollBootMenuDown();
      }
    }
    FlushScreenBuffer();
  }
}

UINT64 BootMenuChoiceThenOthers(UINT64, UINT64) {
  // When setup was requested, nothing is booted from here.
  if (gSetupRequested == 1) return 0;
  // The local copy still names the entry to skip should gBootMenuChoice change during a launch.
  UINT16 choice = gBootMenuChoice;
  EFI_STATUS status = LaunchBootOptionByIndex(choice);
  if (EFI_ERROR(status)) ReportEngineFailure("boot of the chosen entry", status);
  for (UINT32 i = 0; i < gBootMenuItemCount; i++) {
    // Of four enabled entries with choice 2, the order is 2, 0, 1, 3. Disabled entries are passed
    // over here, but the chosen one was launched without that test.
    if (i == choice || IsBootOptionDisabledByIndex(i, FALSE, FALSE)) continue;
    status = LaunchBootOptionByIndex(i);
    if (EFI_ERROR(status)) ReportEngineFailure("boot of the next entry", status);
  }
  return 0;
}

// Leaves the marker variable first, then boots; a failed write is reported and does not stop the
// boot.
UINT64 ShowBootMenuFromHotkey(UINT64, UINT64) {
  UINT32 value = BBS_POPUP_CALLED_VALUE;
  EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16 *>(u"BbsPopupCalled"), &BBS_POPUP_CALLED_VARIABLE_GUID,
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(value), &value);
  if (EFI_ERROR(status)) ReportEngineFailure("BbsPopupCalled write", status);
  return BootMenuChoiceThenOthers(0, 0);
}

EFI_STATUS ShowBootMenuAtPost() {
  EFI_STATUS status = BuildBootMenuList();
  if (EFI_ERROR(status)) return status;
  // Clears an earlier choice, so that entry 0 is the default if the menu sets none.
  gBootMenuChoice = 0;
  status = ShowTextBootMenu();
  if (EFI_ERROR(status)) return status;
  // Going through the hook lets a member replace the boot, with BootMenuChoiceThenOthers as the
  // default.
  CallHook(HOOK_BOOT_MENU_CHOICE, BootMenuChoiceThenOthers);
  return EFI_SUCCESS;
}
