// The post-time box services of the post manager drawn by the engine's own
// text-mode popups: message box, extended message box, information box on
// a timer and progress box.
#pragma once

#include "key_data_input.h"
#include "popups.h"
#include "uefi/uefi.h"

// A key the extended message box ends on (8 bytes).
struct MESSAGE_BOX_KEY_ROW {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;
};

// Flag of the extended box: clear the screen before showing it.
constexpr UINT32 MESSAGE_BOX_FLAG_CLEAR_SCREEN = 0x1000;

enum : UINT8 { PROGRESS_BOX_CREATE = 1, PROGRESS_BOX_UPDATE = 2, PROGRESS_BOX_CLOSE = 3 };

extern UINT8 gMessageBoxExResult;
extern MESSAGE_BOX *gInfoBox;
// The info box destroyed and every service's template and result as at
// load (the driver's unload).
VOID ReleasePostPopups();

// A modal message box of `type`; the chosen button in *result.
EFI_STATUS PopupMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result);
// A message box with a legend, a style and custom buttons, that may also
// end on one of the given keys (reported in *chosenKey).
EFI_STATUS PopupMessageBoxEx(const CHAR16 *title, const CHAR16 *message, const CHAR16 *legend, UINT32 flags,
                             UINT8 type, const UINT16 *buttons, UINT16 buttonCount, const MESSAGE_BOX_KEY_ROW *keys,
                             UINT16 keyCount, UINT8 *chosenButton, KEY_DATA_RECORD *chosenKey);
// A box without buttons that stays, or goes away after `seconds` through
// a timer returned in *timer.
EFI_STATUS PopupInfoBox(const CHAR16 *title, const CHAR16 *message, UINTN seconds, EFI_EVENT *timer);
// Creates, updates (percent, message, one key read back) or closes a
// progress box.
EFI_STATUS PopupProgressBox(UINT8 operation, const CHAR16 *title, const CHAR16 *message, const CHAR16 *legend,
                            UINTN percent, MESSAGE_BOX **box, KEY_DATA_RECORD *key);

// One field of the text-entry box.
struct TEXT_ENTRY_FIELD {
  UINT16 LabelId;
  UINT8 MaximumLength;
  UINT8 InputKind;  // 1 digits, 2 letters, 3 letters and digits, 4 the callback decides, other: anything
  UINT8 Masked;
  CHAR16 *Text;  // in: the initial text; out: the entered text (MaximumLength + 1 characters)
};

typedef BOOLEAN (*TEXT_ENTRY_VALIDATE)(UINT16 field, CHAR16 character, CHAR16 *currentText);

extern UINT8 gTextEntryResult;
extern UINT16 gTextEntryLabelColumn;

// A box of labelled edit fields, one a row; EFI_ABORTED when Esc ends it,
// the callers' buffers then unchanged.
EFI_STATUS PopupTextEntryBox(UINT64 hiiHandle, UINT16 titleId, TEXT_ENTRY_FIELD *fields, UINT16 count,
                             TEXT_ENTRY_VALIDATE validate);
