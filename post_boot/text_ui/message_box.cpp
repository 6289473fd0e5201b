// The message box: a memo of text over a button line ("Ok", "Ok"/"Cancel",
// "Yes"/"No", custom buttons) or a progress bar, and its modal loop.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "popups.h"
#include "setup_string_ids.h"

// Builds a box around a memo, draws a button line or progress bar under the text, and runs it
// until a button is chosen. ShowModalMessageBox creates the box, initializes it from the template,
// sets the type, loops and destroys it. Initialize works out the size, so it has to come before
// SetType, which adds rows for the buttons. A key changes Selection or goes through ReportButton
// to the callback, which stores the index in gMessageBoxResult; 255 there means nothing has been
// chosen yet and keeps the loop going.
UINT8 gMessageBoxResult = 255;
constexpr CONTROL_CALLBACK_DATA kMessageBoxCallbackAtLoad = {3, 16, 0, 0, 0, 0, nullptr};
CONTROL_CALLBACK_DATA gMessageBoxCallbackData = kMessageBoxCallbackAtLoad;

VOID ResetMessageBoxState() {
  gMessageBoxResult = 255;
  gMessageBoxCallbackData = kMessageBoxCallbackAtLoad;
}

// Handle value given to LoadHiiString for the button texts, and placed in the box's own control
// info.
constexpr UINT64 kOwnStrings = ~static_cast<UINT64>(0);
constexpr UINTN kMaxBoxWidth = 45;
constexpr UINTN kButtonCells = 10;

// Packs the template so it can travel as a CONTROL_INFO: Statement holds the template's address,
// not an IFR op-code, and MessageBoxInitialize casts it back. Only the address is stored, so the
// template must outlive Initialize. The parsed flag and a nonzero Statement are what
// ControlInitialize checks for.
CONTROL_INFO MessageBoxControlInfo(MESSAGE_BOX_TEMPLATE *messageTemplate) {
  CONTROL_INFO info{};
  info.HiiHandle = kOwnStrings;
  info.Flags = CONTROL_FLAG_PARSED;
  info.Statement = reinterpret_cast<UINT64>(messageTemplate);
  return info;
}

// Packs both colours in one byte, background in the high four bits and foreground in the low four:
// 0x2F for style 3 becomes background 0x20 and foreground 0x0F in Initialize. Styles without a
// case get 0x1F.
static UINT8 StyleAttribute(UINT32 style) {
  switch (style) {
    case 1:
      return 0x71;
    case 3:
      return 0x2F;
    case 4:
    case 5:
      return 0x4F;
    case 6:
    case 7:
      return 0x7F;
    default:
      return 0x1F;
  }
}

static CONTROL *AsControl(MESSAGE_BOX *box) { return &box->Popup.Control; }

static EFI_STATUS MessageBoxCreate(OBJECT **object) {
  // Noted before creation because only a record allocated here may be freed if the memo cannot be
  // created; a record supplied by the caller stays the caller's.
  bool allocated = object != nullptr && *object == nullptr;
  EFI_STATUS status = CreateObjectOf(object, sizeof(MESSAGE_BOX), &gPopupMethods, &gMessageBoxMethods);
  if (EFI_ERROR(status)) {
    return status;
  }
  MESSAGE_BOX *box = reinterpret_cast<MESSAGE_BOX *>(*object);
  OBJECT *memo = nullptr;
  status = gMemoMethods.Create(&memo);
  if (EFI_ERROR(status)) {
    if (allocated) {
      FreePoolAndClear(object);
    }
    return status;
  }
  box->Memo = reinterpret_cast<MEMO *>(memo);
  return EFI_SUCCESS;
}

static EFI_STATUS MessageBoxDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  MESSAGE_BOX *box = reinterpret_cast<MESSAGE_BOX *>(object);
  gPopupMethods.Destroy(object, FALSE);
  FreePoolAndClear(&box->MemoOpCode);
  if (box->Memo != nullptr) {
    gMemoMethods.Destroy(&box->Memo->Control.Object, TRUE);
    // Destroy clears only its own copy of the pointer, so the field is reset here.
    box->Memo = nullptr;
  }
  FreePoolAndClear(&box->Popup.Title);
  if (box->SavedScreen != nullptr) {
    // In setup the saved screen is put back over the box; in other states the copy is just freed.
    if (gPostState == POST_STATE_SETUP) {
      RestoreScreenBuffer(box->SavedScreen);  // consumes the copy
    } else {
      FreePoolAndClear(&box->SavedScreen);
    }
    box->SavedScreen = nullptr;
  }
  if (freeRecord) {
    FreePoolAndClear(&box->Legend);
    FreePoolAndClear(&box->Popup.Legend);
    FreePoolAndClear(&box->CustomButtons);
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS MessageBoxInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = gPopupMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  MESSAGE_BOX *box = reinterpret_cast<MESSAGE_BOX *>(object);
  CONTROL *control = AsControl(box);
  const MESSAGE_BOX_TEMPLATE *messageTemplate =
      reinterpret_cast<const MESSAGE_BOX_TEMPLATE *>(control->ControlInfo.Statement);
  const UINT8 attribute = StyleAttribute(box->Style);
  control->Foreground = attribute & 0x0F;
  control->Background = attribute & 0xF0;
  control->Object.Container = nullptr;
  box->Popup.Framed = 1;

  EFI_HII_HANDLE handle = reinterpret_cast<EFI_HII_HANDLE>(messageTemplate->HiiHandle);
  FreePoolAndClear(&box->Popup.Title);
  if (messageTemplate->TitleId != 0) {
    box->Popup.Title = LoadHiiString(handle, messageTemplate->TitleId, nullptr);
    if (box->Popup.Title == nullptr) {
      box->Popup.Title = DuplicateString(u" ");
    }
  }
  // Takes the wider of message and title plus 4, then the legend plus 8 if the legend is wider
  // still, capped at 45. A 20-column message with a 10-column title gives 24; a 30-cell legend
  // makes that 38, and one of 40 gives 48, cut to 45.
  UINTN width = GetHiiStringMaxLineColumns(messageTemplate->HiiHandle, messageTemplate->MessageId);
  UINTN titleWidth = StringCells(box->Popup.Title);
  if (titleWidth > width) {
    width = titleWidth;
  }
  width += 4;
  UINTN legendWidth = StringCells(box->Legend);
  if (legendWidth > width) {
    width = legendWidth + 8;
  }
  if (width > kMaxBoxWidth) {
    width = kMaxBoxWidth;
  }
  // An existing copy is kept on a second Initialize, since a new one could capture the box itself.
  if (gPostState == POST_STATE_SETUP && box->SavedScreen == nullptr) {
    box->SavedScreen = SaveScreenBuffer();
  } else if (gPostState == POST_STATE_BOOTING) {
    ClearGopScreen();
    ClearScreen();
  }

  // The memo shows the message through a subtitle op-code built for it.
  FreePoolAndClear(&box->MemoOpCode);
  box->MemoOpCode = static_cast<UINT8 *>(AllocZeroedPool(7));
  if (box->MemoOpCode == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A subtitle op-code is 7 bytes: op-code, length, prompt id with the low byte first, then help
  // id and flags, left zero here. Message id 0x0123 is stored as 0x23, 0x01. The memo keeps only
  // this block's address, so it must live as long as the memo may load its text.
  box->MemoOpCode[0] = 0x02;
  box->MemoOpCode[1] = 7;
  box->MemoOpCode[2] = static_cast<UINT8>(messageTemplate->MessageId);
  box->MemoOpCode[3] = static_cast<UINT8>(messageTemplate->MessageId >> 8);
  CONTROL_INFO memoInfo{};
  memoInfo.HiiHandle = messageTemplate->HiiHandle;
  memoInfo.Flags = CONTROL_FLAG_PARSED;
  memoInfo.Statement = reinterpret_cast<UINT64>(box->MemoOpCode);
  OBJECT *memoObject = &box->Memo->Control.Object;
  status = gMemoMethods.Initialize(memoObject, &memoInfo);
  if (EFI_ERROR(status)) {
    return status;
  }
  CONTROL *memo = &box->Memo->Control;
  // Set by hand before GetControlHeight, which wraps at the control's current width. The two cells
  // taken off are the left and right edges.
  memo->Width = static_cast<UINT16>(width - 2);
  UINT16 memoHeight = 0;
  status = gMemoMethods.GetControlHeight(memo, nullptr, &memoHeight);
  if (EFI_ERROR(status)) {
    return status;
  }
  // Three lines of text give a box height of 7 and a memo height of 4; SetType later makes the box
  // 9 rows if it has buttons.
  const UINT16 height = static_cast<UINT16>(memoHeight + 4);
  gMemoMethods.SetAttributes(memo, control->Foreground, control->Background);
  status = gMemoMethods.SetDimensions(memo, static_cast<UINT16>(width - 2), static_cast<UINT16>(height - 3));
  if (EFI_ERROR(status)) {
    return status;
  }
  gMemoMethods.SetJustify(box->Memo, JUSTIFY_CENTER);
  return ControlMethods(control)->SetDimensions(control, static_cast<UINT16>(width), height);
}

// The low four bits pick the button layout and the high four the text alignment that Draw gives
// the memo. The two added rows make room for the separator and the buttons. They are added to the
// current height on each call, so call this once after each Initialize.
static EFI_STATUS MessageBoxSetType(MESSAGE_BOX *box, UINT8 type) {
  box->Type = type;
  if ((type & 0x0F) != MESSAGE_BOX_NO_BUTTONS) {
    AsControl(box)->Height = static_cast<UINT16>(AsControl(box)->Height + 2);
  }
  return EFI_SUCCESS;
}

// One button's text, cut to ten cells, at a column.
static VOID DrawButton(UINT16 id, UINTN column, UINTN row, UINT8 attribute, bool centred, UINTN slotLeft,
                       UINTN slotRight) {
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(kOwnStrings), id, nullptr);
  if (text == nullptr) {
    return;
  }
  text[CountCharsFittingCells(text, kButtonCells)] = 0;
  if (centred) {
    DrawAlignedString(slotLeft, slotRight, row, JUSTIFY_CENTER, text, attribute);
  } else {
    DrawString(column, row, text, attribute);
  }
  FreePoolAndClear(&text);
}

// The largest n up to `cells` that divides 100, 99 or 98: the bar's blocks.
static UINTN ProgressBlocks(UINTN cells) {
  // Gives at least 1 for any nonzero cells, since 1 divides everything; 43 cells give 33, which
  // divides 99.
  for (UINTN n = cells; n >= 1; n--) {
    if (100 % n == 0 || 99 % n == 0 || 98 % n == 0) {
      return n;
    }
  }
  return 0;
}

static VOID DrawProgress(MESSAGE_BOX *box, UINTN left, UINTN top, UINTN width, UINTN height, UINT8 attribute) {
  UINT64 percent = box->Progress > 100 ? 100 : box->Progress;
  CHAR16 digits[8];
  FormatUnicodeString(digits, 8, u"%d%%", static_cast<INT32>(percent));
  DrawAlignedString(left, left + width, top + height - 3, JUSTIFY_CENTER, digits, attribute);
  const UINTN cells = width > 2 ? width - 2 : 0;
  const UINTN n = ProgressBlocks(cells);
  // A box too narrow for one block has no bar (and no step to divide by).
  if (n != 0) {
    const UINTN step = 100 / n;
    // Rounds up, so any progress above 0 shows a block. With 43 cells n is 33 and step 3: 50
    // percent gives 52 / 3 = 17 blocks, and 100 percent fills all 43. With 14 cells step is 7 and
    // 99 percent gives 15, which the cap below brings back to 14.
    UINTN blocks = percent >= 100 ? cells : (static_cast<UINTN>(percent) + step - 1) / step;
    if (blocks > cells) {
      blocks = cells;
    }
    const UINT8 barAttribute = static_cast<UINT8>(AsControl(box)->Background | 3);
    const CHAR16 block[2] = {0x2588, 0};
    for (UINTN i = 0; i < blocks; i++) {
      DrawString(left + 1 + i, top + height - 2, block, barAttribute);
    }
  }
  if (box->Legend != nullptr) {
    DrawAlignedString(left, left + width, top + height - 1, JUSTIFY_CENTER, box->Legend, attribute);
  }
}

static VOID DrawButtonLine(MESSAGE_BOX *box) {
  CONTROL *control = AsControl(box);
  const UINT8 type = box->Type & 0x0F;
  if (type == MESSAGE_BOX_NO_BUTTONS) {
    return;
  }
  const UINTN left = control->Left, top = control->Top, width = control->Width, height = control->Height;
  // A height under 3 would put the separator above the box, and the separator needs two cells for
  // its end pieces.
  if (height < 3 || width < 2) {
    return;
  }
  const UINT8 attribute = ControlAttribute(control);
  CHAR16 *separator = static_cast<CHAR16 *>(AllocZeroedPool((width + 1) * sizeof(CHAR16)));
  if (separator != nullptr) {
    separator[0] = 0x251C;
    for (UINTN i = 1; i + 1 < width; i++) {
      separator[i] = 0x2500;
    }
    separator[width - 1] = 0x2524;
    DrawString(left, top + height - 3, separator, 0);
    FreePoolAndClear(&separator);
  }
  const UINTN row = top + height - 2;
  auto shade = [&](UINTN index) { return index == box->Selection ? static_cast<UINT8>(0x0F) : attribute; };
  switch (type) {
    case MESSAGE_BOX_OK_CANCEL:
    case MESSAGE_BOX_YES_NO: {
      UINT16 first = type == MESSAGE_BOX_OK_CANCEL ? STR_OK : STR_YES;
      UINT16 second = type == MESSAGE_BOX_OK_CANCEL ? STR_CANCEL : STR_NO;
      // At width 45 the two buttons start 13 and 28 cells from the left edge.
      DrawButton(first, left + width / 3 - 2, row, shade(0), false, 0, 0);
      DrawButton(second, left + (width / 3) * 2 - 2, row, shade(1), false, 0, 0);
      break;
    }
    case MESSAGE_BOX_CUSTOM: {
      const UINTN count = box->CustomButtonCount;
      if (count == 0 || box->CustomButtons == nullptr) {
        break;
      }
      // Each button is centred in an equal slot: 45 cells and 4 buttons give slots of 11, and the
      // one cell left over stays at the right.
      const UINTN slot = width / count;
      for (UINTN j = 0; j < count; j++) {
        DrawButton(box->CustomButtons[j], 0, row, shade(j), true, left + j * slot, left + (j + 1) * slot);
      }
      break;
    }
    case MESSAGE_BOX_PROGRESS:
      DrawProgress(box, left, top, width, height, attribute);
      break;
    default:
      DrawButton(STR_OK, left + width / 2, row, 0x0F, false, 0, 0);
      break;
  }
}

static EFI_STATUS MessageBoxDraw(OBJECT *object) {
  MESSAGE_BOX *box = reinterpret_cast<MESSAGE_BOX *>(object);
  CONTROL *control = AsControl(box);
  PopupDraw(object);
  DrawButtonLine(box);
  if (box->Memo != nullptr) {
    CONTROL *memo = &box->Memo->Control;
    gMemoMethods.SetPosition(memo, static_cast<UINT16>(control->Left + 1), static_cast<UINT16>(control->Top + 2));
    // Replaces the centring set in Initialize; a value above JUSTIFY_RIGHT is refused and the
    // earlier one stays.
    gMemoMethods.SetJustify(box->Memo, static_cast<UINT8>(box->Type >> 4));
    gMemoMethods.Draw(&memo->Object);
  }
  if ((box->Type & 0x0F) == MESSAGE_BOX_NO_BUTTONS && box->Legend != nullptr && control->Width > 2) {
    CHAR16 *cut = CutWithEllipsis(box->Legend, control->Width - 4);
    if (cut != nullptr) {
      // Sized by characters: a string can measure fewer cells than it holds
      // characters (the width walk stops at a glyph the font lacks).
      const UINTN size = StringLength(cut) + 3;
      CHAR16 *line = static_cast<CHAR16 *>(AllocZeroedPool(size * sizeof(CHAR16)));
      if (line != nullptr) {
        FormatUnicodeString(line, size, u" %s ", cut);
        DrawAlignedString(control->Left, control->Left + control->Width, control->Top + control->Height - 1,
                          JUSTIFY_CENTER, line, 0);
        FreePoolAndClear(&line);
      }
      FreePoolAndClear(&cut);
    }
  }
  MarkScreenRowsDirty(control->Top, control->Top + control->Height);
  FlushScreenBuffer();
  return EFI_SUCCESS;
}

// Reports a chosen button through the box's callback.
static VOID ReportButton(MESSAGE_BOX *box, UINT32 index) {
  OBJECT *object = &AsControl(box)->Object;
  if (object->Callback == nullptr) {
    return;
  }
  // The callback receives no index argument, so the choice is left in the cookie, which has to
  // point to a CONTROL_CALLBACK_DATA or be null.
  CONTROL_CALLBACK_DATA *data = static_cast<CONTROL_CALLBACK_DATA *>(object->Cookie);
  if (data != nullptr) {
    data->Index = index;
  }
  object->Callback(object->Container, object, object->Cookie);
}

// Handles keys only, and returns success for a key even when it changes nothing. Custom buttons
// move within 0 to CustomButtonCount - 1, while the other types that move switch between 0 and 1.
static EFI_STATUS MessageBoxHandleAction(OBJECT *object, ACTION_DATA *action) {
  MESSAGE_BOX *box = reinterpret_cast<MESSAGE_BOX *>(object);
  if (action == nullptr || action->Source != ACTION_SOURCE_KEY) {
    return EFI_UNSUPPORTED;
  }
  const UINT8 type = box->Type & 0x0F;
  switch (MapKeyToAction(&action->Event.Key)) {
    case ENGINE_ACTION_LEFT:
      if (type == MESSAGE_BOX_CUSTOM ? box->Selection > 0 : (type != MESSAGE_BOX_OK && box->Selection == 1)) {
        box->Selection--;
        MessageBoxDraw(object);
      }
      break;
    case ENGINE_ACTION_RIGHT:
      if (type == MESSAGE_BOX_CUSTOM ? box->Selection + 1 < box->CustomButtonCount
                                     : (type != MESSAGE_BOX_OK && box->Selection == 0)) {
        box->Selection++;
        MessageBoxDraw(object);
      }
      break;
    case ENGINE_ACTION_SELECT:
      if (type != MESSAGE_BOX_NO_BUTTONS) {
        ReportButton(box, box->Selection);
      }
      break;
    case ENGINE_ACTION_ABORT:
      // Abort answers as index 1, which is Cancel or No in the two-button types.
      box->Selection = 1;
      ReportButton(box, 1);
      action->Methods->ClearAction(action);
      break;
    default:
      break;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS MessageBoxSetFocus(CONTROL *control, BOOLEAN focus) {
  control->HasFocus = focus ? 1 : 0;
  return EFI_SUCCESS;
}

// Inherited slots call through the base table when they run.
static EFI_STATUS MessageBoxSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gPopupMethods.SetCallback(object, container, callback, cookie);
}
static EFI_STATUS MessageBoxSetPosition(CONTROL *control, UINT16 left, UINT16 top) {
  return gPopupMethods.SetPosition(control, left, top);
}
static EFI_STATUS MessageBoxSetDimensions(CONTROL *control, UINT16 width, UINT16 height) {
  return gPopupMethods.SetDimensions(control, width, height);
}
static EFI_STATUS MessageBoxSetAttributes(CONTROL *control, UINT8 foreground, UINT8 background) {
  return gPopupMethods.SetAttributes(control, foreground, background);
}
static EFI_STATUS MessageBoxGetControlHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  return gPopupMethods.GetControlHeight(control, frame, height);
}

MESSAGE_BOX_METHODS gMessageBoxMethods = {{
                                              {MessageBoxCreate, MessageBoxDestroy, MessageBoxInitialize,
                                               MessageBoxDraw, MessageBoxHandleAction, MessageBoxSetCallback},
                                              MessageBoxSetFocus,
                                              MessageBoxSetPosition,
                                              MessageBoxSetDimensions,
                                              MessageBoxSetAttributes,
                                              MessageBoxGetControlHeight,
                                          },
                                          MessageBoxSetType};

static VOID StoreMessageBoxResult(VOID *, OBJECT *, VOID *cookie) {
  gMessageBoxResult = static_cast<UINT8>(static_cast<CONTROL_CALLBACK_DATA *>(cookie)->Index);
}

UINT8 RunMessageBoxLoop(MESSAGE_BOX *box) {
  OBJECT *object = &AsControl(box)->Object;
  gMessageBoxResult = 255;
  // Must be set before the first HandleAction, since ReportButton does nothing without a callback.
  object->Methods->SetCallback(object, nullptr, StoreMessageBoxResult, &gMessageBoxCallbackData);
  while (gMessageBoxResult == 255) {
    // Drops the action from the last round, or one pending from before the box opened, so it is
    // not handled as a new one.
    if (gActionData->Source != ACTION_SOURCE_NONE) {
      gActionData->Methods->ClearAction(gActionData);
    }
    object->Methods->Draw(object);
    if (EFI_ERROR(gActionData->Methods->GetAction(gActionData))) {
      continue;
    }
    if (EFI_ERROR(object->Methods->HandleAction(object, gActionData))) {
      // An action the box does not handle, such as a timer tick, counts as no answer and the loop
      // goes on.
      gMessageBoxResult = 255;
    }
    FlushScreenBuffer();
  }
  return gMessageBoxResult;
}

// Returns the chosen index, or 255 when the input object, the box or its initialization fails; the
// caller sees no other error.
UINT8 ShowModalMessageBox(MESSAGE_BOX_TEMPLATE *messageTemplate, UINT8 type) {
  // Without the application's input object the box brings its own.
  bool ownInput = gActionData == nullptr;
  if (ownInput && EFI_ERROR(gActionDataMethods.Create(&gActionData))) {
    gActionData = nullptr;
    return 255;
  }
  UINT8 result = 255;
  OBJECT *object = nullptr;
  if (!EFI_ERROR(gMessageBoxMethods.Create(&object))) {
    CONTROL_INFO info = MessageBoxControlInfo(messageTemplate);
    if (!EFI_ERROR(object->Methods->Initialize(object, &info))) {
      MESSAGE_BOX *box = reinterpret_cast<MESSAGE_BOX *>(object);
      gMessageBoxMethods.SetType(box, type);
      result = RunMessageBoxLoop(box);
    }
    // Also runs after a failed Initialize, which may have left a title, saved screen or op-code
    // behind.
    object->Methods->Destroy(object, TRUE);
  }
  if (ownInput) {
    gActionDataMethods.Destroy(gActionData, TRUE);
    gActionData = nullptr;
  }
  return result;
}
