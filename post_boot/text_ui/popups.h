// Framed windows of the text-mode interface: the common popup, the memo
// that shows wrapped text, and the message box with its button line or
// progress bar, with the modal loop the engine's confirmations use.
#pragma once

#include "message_box_template.h"
#include "object_model.h"
#include "screen_buffer.h"

// The engine's POST_STATE values these boxes look at.
constexpr UINT8 POST_STATE_SETUP = 5;
constexpr UINT8 POST_STATE_BOOTING = 7;

// `CONTROL_CALLBACK_DATA`: what a control reports through its cookie.
struct CONTROL_CALLBACK_DATA {
  UINT32 Kind;  // 1 page, 2 value, 3 message-box button, 7 password, 8 menu tab
  UINT32 Size;
  UINT32 Index;
  UINT32 Offset;
  UINT32 Width;
  UINT32 Reserved;
  VOID *Data;
};

struct POPUP {
  CONTROL Control;
  CHAR16 *Title;  // owned
  UINT8 Framed;
  UINT16 TitleAndLegendLayout;
  CHAR16 *Legend;  // owned
};

struct MEMO {
  CONTROL Control;
  UINT8 Justification;
  UINT16 LinesDrawn;
  CHAR16 *BlankLine;
  UINT16 ScrollOffset;
  UINT8 RefreshCountdown;
};

struct MEMO_METHODS : CONTROL_METHODS {
  EFI_STATUS (*SetJustify)(MEMO *memo, UINT8 justification);
};

struct MESSAGE_BOX {
  POPUP Popup;
  SCREEN_BUFFER *SavedScreen;
  MEMO *Memo;
  UINT8 Type;  // low nibble the button line, high nibble the memo's justification
  UINT8 Selection;
  CHAR16 *Legend;  // owned
  UINT32 Style;
  UINT16 *CustomButtons;  // owned
  UINT16 CustomButtonCount;
  UINT64 Progress;
  UINT8 *MemoOpCode;  // the subtitle op-code the memo is built from
};

struct MESSAGE_BOX_METHODS : CONTROL_METHODS {
  EFI_STATUS (*SetType)(MESSAGE_BOX *box, UINT8 type);
};

extern CONTROL_METHODS gPopupMethods;
extern MEMO_METHODS gMemoMethods;
extern MESSAGE_BOX_METHODS gMessageBoxMethods;

extern UINT8 gMessageBoxResult;
extern CONTROL_CALLBACK_DATA gMessageBoxCallbackData;
// Both as at load (the driver's unload).
VOID ResetMessageBoxState();

// Runs a message box built from a template; the chosen button, 255 when
// the box could not be made.
UINT8 ShowModalMessageBox(MESSAGE_BOX_TEMPLATE *messageTemplate, UINT8 type);
// Draws and feeds the box until its callback stores a button.
UINT8 RunMessageBoxLoop(MESSAGE_BOX *box);
// A CONTROL_INFO over a template, with the program's own strings.
CONTROL_INFO MessageBoxControlInfo(MESSAGE_BOX_TEMPLATE *messageTemplate);

// Draws the popup's window and title (shared by the boxes built on it).
EFI_STATUS PopupDraw(OBJECT *object);
// The attribute of a control's colours.
inline UINT8 ControlAttribute(const CONTROL *control) {
  return static_cast<UINT8>(control->Background | control->Foreground);
}
// A copy of `text` cut with "..." to fit `cells` cells.
CHAR16 *CutWithEllipsis(const CHAR16 *text, UINTN cells);

// ---- What these call of the engine (startup, storage) and of the frames (popup_seams.cpp) ----

// The engine's post state.
extern UINT8 gPostState;
// The width a frame gives its controls (frame width - margin - 2); 0 for none.
UINT16 FrameControlWidth(VOID *frame);
// The string id that names a statement op-code's text (its prompt).
UINT16 GetIfrTitleId(const UINT8 *opCode);

// ---- The edit box (popup_edit.cpp) ----

struct POPUP_EDIT {
  POPUP Popup;
  SCREEN_BUFFER *SavedScreen;
  UINT8 MaskMode;  // 1: shown as mask characters, printable ASCII only
  UINT16 ShownLines;
  CHAR16 *BlankLine;
  UINT16 MaximumLength;
  CHAR16 *Text;    // MaximumLength + 1 characters
  CHAR16 *Backup;  // the text before the first change
  CHAR16 MaskChar;
};

struct POPUP_EDIT_METHODS : CONTROL_METHODS {
  EFI_STATUS (*SetMaskMode)(POPUP_EDIT *edit, UINT8 mode);
  EFI_STATUS (*SetText)(POPUP_EDIT *edit, const CHAR16 *text);
};

extern POPUP_EDIT_METHODS gPopupEditMethods;
// Where the text cursor of the last drawn edit box belongs.
extern UINT64 gEditCursorRow;
extern UINT64 gEditCursorColumn;

// The question helpers and the extension point an edit box calls.
UINT16 GetIfrPromptId(const UINT8 *opCode);
UINT64 GetIfrMaximum(const UINT8 *opCode);
UINT16 GetIfrVariableOffset(const UINT8 *opCode);
UINT16 GetIfrStorageWidth(const UINT8 *opCode);

// ---- The list box (list_box.cpp) ----

enum : UINT8 { LIST_ITEM_NORMAL = 0, LIST_ITEM_DISABLED = 1, LIST_ITEM_HIDDEN = 2, LIST_ITEM_INERT = 3 };

struct LIST_BOX_ITEM {
  UINT16 StringId;  // 0 draws a separator
  UINT16 Reserved2;
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;
  UINT8 Reserved12[20];
  UINT8 Kind;
  UINT8 Reserved33[7];
};
static_assert(sizeof(LIST_BOX_ITEM) == 40 && offsetof(LIST_BOX_ITEM, Kind) == 32, "LIST_BOX_ITEM layout");

struct LIST_BOX_DATA {
  UINT16 TitleId;
  UINT16 ItemCount;
  LIST_BOX_ITEM *Items;
  UINT16 LegendId;
  CONTROL_INFO *ControlInfo;  // may be null; gives the HII handle
  UINT16 HiddenCount;
};

struct LIST_BOX {
  POPUP Popup;
  SCREEN_BUFFER *SavedScreen;
  UINT64 HiiHandle;
  UINT16 Selection;
  UINT16 FirstShown, LastShown;
  UINT16 ItemCount;
  UINT16 *OptionIds;
  LIST_BOX_ITEM *Items;
  UINT8 Scrolls;
  UINT16 HiddenCount;
};

struct LIST_BOX_METHODS : CONTROL_METHODS {
  EFI_STATUS (*InitializeFromItems)(LIST_BOX *list, LIST_BOX_DATA *data);
};

extern LIST_BOX_METHODS gListBoxMethods;
// Replaces the options an option-mode list box shows.
EFI_STATUS SetListBoxOptions(LIST_BOX *list, const UINT16 *stringIds, UINT16 count);

// ---- The popup string control (popup_string.cpp) ----

struct POPUP_STRING {
  CONTROL Control;
  CHAR16 *Value;  // MaximumLength + 1 characters, read from the cache on every draw
  UINT8 LabelWidth;
  UINT16 MaximumLength;
  UINT16 ShownLength;
  UINT8 FocusedColor, NormalColor, FocusedValueForeground, FocusedValueBackground;
  UINT8 RefreshCountdown;
};

extern CONTROL_METHODS gPopupStringMethods;
// The cookie record of value changes (kind 2).
extern CONTROL_CALLBACK_DATA gPopupStringCallbackData;

// Edits `*text` in an edit box titled by `titleId` over the control's
// question; on acceptance *text becomes a new pool copy of the entry.
EFI_STATUS EditStringInPopup(CONTROL *control, UINT16 titleId, CHAR16 **text);
// Runs an edit box until Enter (0) or Esc (1).
UINT8 RunEditPopup(POPUP_EDIT *edit);

// Module settings of the text-mode controls.
extern UINT8 gControlLeftMargin;
extern UINT8 gLabelColumns;
extern UINT8 gValueMargin;
UINT64 GetIfrMinimum(const UINT8 *opCode);
