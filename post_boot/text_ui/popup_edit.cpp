// The edit box: one or more rows of text entry over the screen, optionally
// masked for passwords, that puts back what it covered when destroyed.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "hook_table.h"
#include "hooks.h"
#include "popups.h"
#include "question_storage.h"

// Runs a text entry box that collects typed characters in a buffer of fixed maximum length and
// reports the result through the object's callback. Initialization takes the title and limit from
// the question's op-code, sizes the box, and saves the screen that destruction later restores.
// Each accepted key changes the text and redraws the whole box, which also updates the cursor
// position shared with the loop that drives it. The first change of an edit copies the text to a
// backup, and a cancel during that edit copies it back.
UINT64 gEditCursorRow;
// EditDraw sets both cursor values in screen cells; RunEditPopup hands them to the console after
// each flush.
UINT64 gEditCursorColumn;

// The casts between OBJECT, CONTROL and POPUP_EDIT rely on each base record being the first member
// of the one built on it.
static CONTROL *AsControl(POPUP_EDIT *edit) { return &edit->Popup.Control; }
// Statement holds an address as an integer. The op-code bytes it names must outlive the box, since
// reporting reads them again.
static const UINT8 *OpCode(const POPUP_EDIT *edit) {
  return reinterpret_cast<const UINT8 *>(edit->Popup.Control.ControlInfo.Statement);
}

// The record is allocated here at its full size. The base Create calls then find it non-null and
// reuse it, and this class's table is put in last.
static EFI_STATUS EditCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(POPUP_EDIT), &gPopupMethods, &gPopupEditMethods);
}

// Replaces the row of spaces that EditDraw uses to wipe old text, so it must run again whenever
// the width changes. If the allocation fails, BlankLine stays null and EditDraw skips the wiping.
static EFI_STATUS EditSetDimensions(CONTROL *control, UINT16 width, UINT16 height) {
  POPUP_EDIT *edit = reinterpret_cast<POPUP_EDIT *>(control);
  gPopupMethods.SetDimensions(control, width, height);
  FreePoolAndClear(&edit->BlankLine);
  // The frame takes one column on each side: a width of 44 gives 42 spaces.
  UINT16 cells = width > 2 ? static_cast<UINT16>(width - 2) : 0;
  edit->BlankLine = static_cast<CHAR16 *>(AllocZeroedPool((cells + 1) * sizeof(CHAR16)));
  if (edit->BlankLine == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT16 i = 0; i < cells; i++) {
    edit->BlankLine[i] = u' ';
  }
  return EFI_SUCCESS;
}

// May run on a box that already holds text: the text moves to a new buffer of the question's
// maximum size. The title is loaded before the width is worked out, and the dimensions are set
// last because they depend on both.
static EFI_STATUS EditInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = gPopupMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  POPUP_EDIT *edit = reinterpret_cast<POPUP_EDIT *>(object);
  CONTROL *control = AsControl(edit);
  UINT8 foreground = 0, background = 0;
  // Only the last two of the fifteen outputs are wanted here, the edit box's own colours.
  GetControlColors(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &foreground, &background);
  control->Foreground = foreground;
  control->Background = background;
  control->Object.Container = nullptr;
  edit->Popup.Framed = 1;
  FreePoolAndClear(&edit->Popup.Title);
  edit->Popup.Title = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->ControlInfo.HiiHandle),
                                    GetIfrPromptId(OpCode(edit)), nullptr);
  const UINT16 maximum = static_cast<UINT16>(GetIfrMaximum(OpCode(edit)));
  UINTN width = StringCells(edit->Popup.Title);
  if (maximum > width) {
    width = maximum;
  }
  // Four columns are added to the wider of title and maximum, and at least ten screen columns stay
  // free. On 80 columns a maximum of 40 with a short title gives 44, while a maximum of 100 is
  // held to 70.
  width += 4;
  const UINTN columns = ScreenColumnsInUse();
  if (columns > 10 && width > columns - 10) {
    width = columns - 10;
  }
  // The text buffer grows to the maximum, keeping what it held, cut to fit.
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool((maximum + 1) * sizeof(CHAR16)));
  if (text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The new buffer is zero-filled and one character longer than the maximum, so the copied part is
  // terminated without further work.
  UINTN keep = StringLength(edit->Text);
  if (keep > maximum) {
    keep = maximum;
  }
  if (edit->Text != nullptr) {
    memcpy(text, edit->Text, keep * sizeof(CHAR16));
    FreePoolAndClear(&edit->Text);
  }
  edit->Text = text;
  edit->MaximumLength = maximum;
  // Only the first initialization saves the screen. A later one would capture the box itself, and
  // destruction would then put the box back.
  if (edit->SavedScreen == nullptr) {
    edit->SavedScreen = SaveScreenBuffer();
  }
  // The backup has the same size as the text, because both are copied whole, terminator included,
  // in either direction.
  FreePoolAndClear(&edit->Backup);
  edit->Backup = static_cast<CHAR16 *>(AllocZeroedPool((maximum + 1) * sizeof(CHAR16)));
  if (edit->Backup == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const UINTN textCells = width > 2 ? width - 2 : 1;
  // Rounds the text up to whole rows and adds two for the frame. A maximum of 100 in 68 cells
  // gives 99 / 68 + 3 = 4, so two rows of text.
  const UINT16 height = static_cast<UINT16>((maximum != 0 ? (maximum - 1) / textCells : 0) + 3);
  // Goes through the object's own table, so EditSetDimensions runs and builds the blank line as
  // well.
  return ControlMethods(control)->SetDimensions(control, static_cast<UINT16>(width), height);
}

// Mode 1 does more than set the mask character: it also turns off wrapping in EditDraw and limits
// typing to printable ASCII.
static EFI_STATUS EditSetMaskMode(POPUP_EDIT *edit, UINT8 mode) {
  edit->MaskMode = mode;
  if (mode == 1) {
    edit->MaskChar = u'*';
  }
  return EFI_SUCCESS;
}

// Null counts as an empty text. Before initialization there is no buffer yet, so the text is
// duplicated at its own length and EditInitialize later moves it into the full-size one.
static EFI_STATUS EditSetText(POPUP_EDIT *edit, const CHAR16 *text) {
  if (text == nullptr) {
    text = u"";
  }
  UINTN length = StringLength(text);
  if (edit->Text == nullptr) {
    edit->Text = DuplicateString(text);
    return edit->Text != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  // A text longer than the box holds is cut; the terminator stays.
  if (length > edit->MaximumLength) {
    length = edit->MaximumLength;
  }
  memcpy(edit->Text, text, length * sizeof(CHAR16));
  edit->Text[length] = 0;
  return EFI_SUCCESS;
}

// Works on a copy of the text, because masking and line splitting both write into the string they
// process.
static EFI_STATUS EditDraw(OBJECT *object) {
  POPUP_EDIT *edit = reinterpret_cast<POPUP_EDIT *>(object);
  CONTROL *control = AsControl(edit);
  CHAR16 *copy = DuplicateString(edit->Text != nullptr ? edit->Text : u"");
  if (copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Must come before the position is read below, since it centres the box again and stores new
  // Left and Top values.
  PopupDraw(object);
  const UINTN left = control->Left, top = control->Top, height = control->Height;
  const UINTN cells = control->Width > 2 ? control->Width - 2 : 1;
  const UINT8 attribute = ControlAttribute(control);
  // Text rows lie inside the frame: a top of 10 and a height of 4 give rows 11 and 12.
  const UINTN firstRow = top + 1, lastRow = top + (height >= 2 ? height - 2 : 0);
  for (UINTN row = firstRow; row <= lastRow && edit->BlankLine != nullptr; row++) {
    DrawString(left + 1, row, edit->BlankLine, attribute);
  }
  if (edit->MaskChar != 0) {
    for (CHAR16 *at = copy; *at != 0; at++) {
      *at = edit->MaskChar;
    }
  }
  UINT16 lineCount = 1;
  // The masked text is drawn as a single line and lineCount keeps its value of 1; otherwise
  // WrapText breaks it at the inner width and sets the count.
  CHAR16 *lines = edit->MaskMode == 1 ? DuplicateString(copy) : WrapText(copy, cells, &lineCount);
  FreePoolAndClear(&copy);
  if (lines == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN row = firstRow, drawn = 0, lastLength = 0;
  for (CHAR16 *line = lines; row <= lastRow;) {
    CHAR16 *end = line;
    while (*end != 0 && *end != u'\n') {
      end++;
    }
    // A line break with nothing after it also ends the text, so no empty last line is drawn. This
    // must be read before the break is overwritten.
    bool final = *end == 0 || end[1] == 0;
    *end = 0;
    DrawString(left + 1, row, line, attribute);
    lastLength = StringLength(line);
    drawn++;
    if (final) {
      break;
    }
    line = end + 1;
    row++;
  }
  FreePoolAndClear(&lines);
  gEditCursorRow = row;
  gEditCursorColumn = left + 1 + lastLength;
  // A full last line puts the cursor at the start of the next row. With left at 10 and 22 cells, 5
  // characters put it in column 16, and 22 characters put it in column 11 one row down.
  if (lastLength >= cells) {
    gEditCursorRow = row + 1;
    gEditCursorColumn = left + 1;
  }
  edit->ShownLines = static_cast<UINT16>(drawn < lineCount ? drawn : lineCount);
  MarkScreenRowsDirty(top, top + height);
  return EFI_SUCCESS;
}

// Reports the text (or, for a cancel, nothing) through the callback.
static VOID ReportText(POPUP_EDIT *edit, bool accepted) {
  // A cancel is told apart only by a null cookie in the call. An owner that has to see the
  // difference must therefore register a non-null cookie.
  OBJECT *object = &AsControl(edit)->Object;
  if (object->Callback == nullptr) {
    return;
  }
  CONTROL_CALLBACK_DATA *data = static_cast<CONTROL_CALLBACK_DATA *>(object->Cookie);
  if (data != nullptr) {
    data->Index = AsControl(edit)->ControlInfo.VariableIndex;
    data->Offset = GetIfrVariableOffset(OpCode(edit));
    data->Width = GetIfrStorageWidth(OpCode(edit));
    // Lends the box's own buffer: the receiver must copy the text before the box is destroyed or
    // edited again.
    data->Data = edit->Text;
  }
  object->Callback(object->Container, object, accepted ? object->Cookie : nullptr);
}

// Keeps the text of the box's opening before its first change.
static VOID TakeBackup(POPUP_EDIT *edit) {
  // Active doubles as the mark that a backup exists, so later changes in the same edit leave the
  // backup alone. Accepting or cancelling clears it.
  if (AsControl(edit)->Active == 0) {
    memcpy(edit->Backup, edit->Text, (edit->MaximumLength + 1) * sizeof(CHAR16));
    AsControl(edit)->Active = 1;
  }
}

static bool IsLockKey(const KEY_DATA_RECORD &key) {
  return key.KeyPosition == KEY_POSITION_CAPS_LOCK || key.KeyPosition == KEY_POSITION_NUM_LOCK ||
         key.KeyPosition == KEY_POSITION_SCROLL_LOCK;
}

// Mapped actions are handled first, and what is left is treated as typing. Timer events and a box
// without its buffers are refused; other input is reported as handled even when it changes
// nothing.
static EFI_STATUS EditHandleAction(OBJECT *object, ACTION_DATA *action) {
  POPUP_EDIT *edit = reinterpret_cast<POPUP_EDIT *>(object);
  CONTROL *control = AsControl(edit);
  if (action == nullptr || action->Source == ACTION_SOURCE_NONE || action->Source == ACTION_SOURCE_TIMER ||
      edit->Text == nullptr || edit->Backup == nullptr) {
    return EFI_UNSUPPORTED;
  }
  ENGINE_ACTION_CODE code;
  const KEY_DATA_RECORD &key = action->Event.Key;
  if (action->Source == ACTION_SOURCE_POINTER) {
    code = MapClickToAction(&action->Event.Pointer);
    const POINTER_EVENT_RECORD &p = action->Event.Pointer;
    // The right and bottom bounds are exclusive: Left 10 and Width 20 cover columns 10 to 29.
    bool inside = p.Column >= control->Left && p.Column < control->Left + control->Width && p.Row >= control->Top &&
                  p.Row < control->Top + control->Height;
    // A select or cancel click outside the box counts as a cancel, so the edit is dropped.
    if (!inside && (code == ENGINE_ACTION_SELECT || code == ENGINE_ACTION_CLICK_CANCEL)) {
      code = ENGINE_ACTION_ABORT;
    }
  } else {
    code = MapKeyToAction(&key);
  }
  UINTN length = StringLength(edit->Text);
  switch (code) {
    // There is no cursor movement inside the text: these keys only redraw, and editing stays at
    // the end.
    case ENGINE_ACTION_LEFT:
    case ENGINE_ACTION_RIGHT:
    case ENGINE_ACTION_UP:
    case ENGINE_ACTION_DOWN:
    case ENGINE_ACTION_NEXT:
      EditDraw(object);
      return EFI_SUCCESS;
    case ENGINE_ACTION_SELECT:
      // The callback runs while the text is still marked as being edited; after that a further
      // change takes a fresh backup.
      ReportText(edit, true);
      control->Active = 0;
      EditDraw(object);
      return EFI_SUCCESS;
    case ENGINE_ACTION_BACKSPACE:
      if (length != 0) {
        TakeBackup(edit);
        edit->Text[length - 1] = 0;
        EditDraw(object);
      }
      return EFI_SUCCESS;
    case ENGINE_ACTION_ABORT:
      // Without a change the backup was never filled for this edit, and copying it would replace
      // the text with stale contents.
      if (control->Active != 0) {
        memcpy(edit->Text, edit->Backup, (edit->MaximumLength + 1) * sizeof(CHAR16));
      }
      ReportText(edit, false);
      control->Active = 0;
      EditDraw(object);
      return EFI_SUCCESS;
    default:
      break;
  }
  // Clicks, keys with neither scan code nor character, and lock keys end here quietly. Otherwise
  // they would reach the input-rejected hook below.
  if (action->Source != ACTION_SOURCE_KEY || (key.ScanCode == 0 && key.UnicodeChar == 0) || IsLockKey(key)) {
    return EFI_SUCCESS;
  }
  const CHAR16 ch = key.UnicodeChar;
  const bool printable = ch >= u' ' && ch <= u'~';
  const bool acceptable = edit->MaskMode == 1 ? printable : (printable || (ch != 0 && ch != u'\r'));
  // The limit leaves room for the terminator: with a maximum of 10, the tenth character goes to
  // index 9 and the zero to index 10.
  if (acceptable && length < edit->MaximumLength) {
    TakeBackup(edit);
    edit->Text[length] = ch;
    edit->Text[length + 1] = 0;
    EditDraw(object);
  } else {
    // Reached when the box is full or the key gives no acceptable character; the text is
    // unchanged.
    CallHook(HOOK_INPUT_REJECTED, EmptyHandler);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS EditSetFocus(CONTROL *control, BOOLEAN focus) {
  control->HasFocus = focus ? 1 : 0;
  return EFI_SUCCESS;
}

static EFI_STATUS EditDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  POPUP_EDIT *edit = reinterpret_cast<POPUP_EDIT *>(object);
  // The base keeps the record and its strings when passed FALSE, so the title is released here and
  // the legend further down.
  gPopupMethods.Destroy(object, FALSE);
  FreePoolAndClear(&edit->Popup.Title);
  // The screen is put back even when the caller keeps the record.
  RestoreScreenBuffer(edit->SavedScreen);  // consumes the copy
  edit->SavedScreen = nullptr;
  if (freeRecord) {
    // A typed password never stays in freed pool.
    if (edit->MaskMode == 1) {
      if (edit->Text != nullptr) {
        memset(edit->Text, 0, (edit->MaximumLength + 1) * sizeof(CHAR16));
      }
      if (edit->Backup != nullptr) {
        memset(edit->Backup, 0, (edit->MaximumLength + 1) * sizeof(CHAR16));
      }
    }
    FreePoolAndClear(&edit->Text);
    FreePoolAndClear(&edit->Backup);
    FreePoolAndClear(&edit->BlankLine);
    FreePoolAndClear(&edit->Popup.Legend);
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

// Inherited slots call through the base table when they run.
static EFI_STATUS EditSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gPopupMethods.SetCallback(object, container, callback, cookie);
}
static EFI_STATUS EditSetPosition(CONTROL *control, UINT16 left, UINT16 top) {
  return gPopupMethods.SetPosition(control, left, top);
}
static EFI_STATUS EditSetAttributes(CONTROL *control, UINT8 foreground, UINT8 background) {
  return gPopupMethods.SetAttributes(control, foreground, background);
}
static EFI_STATUS EditGetControlHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  return gPopupMethods.GetControlHeight(control, frame, height);
}

// Entries are matched by position: six object slots, five control slots, then the two slots this
// class adds for the mask mode and the text.
POPUP_EDIT_METHODS gPopupEditMethods = {{
                                            {EditCreate, EditDestroy, EditInitialize, EditDraw, EditHandleAction,
                                             EditSetCallback},
                                            EditSetFocus,
                                            EditSetPosition,
                                            EditSetDimensions,
                                            EditSetAttributes,
                                            EditGetControlHeight,
                                        },
                                        EditSetMaskMode,
                                        EditSetText};

// The storage width of a whole question op-code (its own length bounds it).
UINT16 GetIfrStorageWidth(const UINT8 *opCode) {
  // The low seven bits of the second byte are the op-code's length and the top bit is its scope
  // flag, so 0x9C means 28 bytes. A null op-code has width 0.
  return opCode != nullptr ? GetIfrStorageWidth(opCode, opCode[1] & 0x7Fu) : 0;
}
