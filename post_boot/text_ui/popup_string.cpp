// The popup string control: a string question's prompt and value, edited
// in an edit box and checked against the question's length limits.
#include <cstring>

#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_seams.h"
#include "hii_strings.h"
#include "ifr_expression_services.h"
#include "popups.h"
#include "question_controls.h"
#include "setup_engine.h"
#include "uefi/protocols/simple_text_out.h"

// Shows a string question as prompt and value, and on a select runs a modal edit box to change it.
// The value is read again from the setup data before each draw, measurement and edit, so the
// control's buffer is only a working copy. The edit box reports through this shared record, from
// which the accepted text is copied before the box is destroyed. The new text is then checked
// against the question's limits, passed to the control's callback, and offered to the form's
// driver, whose refusal puts the old value back.
CONTROL_CALLBACK_DATA gPopupStringCallbackData = {2, 32, 0, 0, 0, 0, nullptr};

// The interval is packed into the control's flags; 0 means that the control does not refresh on
// timer events.
static UINT8 RefreshInterval(const CONTROL_INFO &info) {
  return static_cast<UINT8>((info.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
}

static EFI_STATUS StringCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(POPUP_STRING), &gControlMethods, &gPopupStringMethods);
}

// The value buffer goes even when the record is kept, so the control must be initialized again
// before it can show a value.
static EFI_STATUS StringDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  gControlMethods.Destroy(object, FALSE);
  FreePoolAndClear(&reinterpret_cast<POPUP_STRING *>(object)->Value);
  if (freeRecord) {
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

// Can run again on the same control: the old value buffer is released and a new one is made, still
// empty until ReadValue fills it.
static EFI_STATUS StringInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  POPUP_STRING *control = reinterpret_cast<POPUP_STRING *>(object);
  UINT8 c5 = 0, c6 = 0, c7 = 0, c8 = 0, c10 = 0, c11 = 0;
  GetControlColors(nullptr, nullptr, nullptr, nullptr, &c5, &c6, &c7, &c8, nullptr, &c10, &c11, nullptr, nullptr,
                   nullptr, nullptr);
  control->FocusedValueBackground = c5;
  control->FocusedValueForeground = c6;
  control->Control.Background = c7;
  control->Control.Foreground = c8;
  control->FocusedColor = c10;
  control->NormalColor = c11;
  control->LabelWidth = gLabelColumns;
  control->RefreshCountdown = RefreshInterval(control->Control.ControlInfo);
  // A length set beforehand is kept. Otherwise it comes from the storage width in bytes, two per
  // character: 40 bytes give 20 characters.
  if (control->MaximumLength == 0) {
    control->MaximumLength = static_cast<UINT16>(GetIfrStorageWidth(ControlOpCode(&control->Control)) / 2);
  }
  // The comparison keeps the unsigned subtraction from wrapping. A width of 60 with a label of 25
  // leaves 33 columns, so a maximum of 20 is shown whole.
  UINTN room = control->Control.Width > control->LabelWidth + 2 ? control->Control.Width - control->LabelWidth - 2 : 0;
  control->ShownLength = static_cast<UINT16>(control->MaximumLength < room ? control->MaximumLength : room);
  FreePoolAndClear(&control->Value);
  control->Value = static_cast<CHAR16 *>(AllocZeroedPool((control->MaximumLength + 1) * sizeof(CHAR16)));
  return control->Value != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Reads the question's value from the variable cache.
static VOID ReadValue(POPUP_STRING *control) {
  if (control->Value == nullptr || control->MaximumLength == 0) {
    return;
  }
  const CONTROL_INFO &info = control->Control.ControlInfo;
  // A failed read shows as an empty value rather than as whatever the buffer held before.
  if (EFI_ERROR(GetSetupValue(info.VariableIndex, GetIfrVariableOffset(ControlOpCode(&control->Control)),
                              control->MaximumLength * sizeof(CHAR16), control->Value, 0))) {
    control->Value[0] = 0;
  }
  // A stored string may fill its storage with no terminator; the extra character allocated in
  // StringInitialize holds this zero.
  control->Value[control->MaximumLength] = 0;
}

static EFI_STATUS StringDraw(OBJECT *object) {
  POPUP_STRING *control = reinterpret_cast<POPUP_STRING *>(object);
  CONTROL *c = &control->Control;
  UINT8 condition = EvaluateControlCondition(&c->ControlInfo);
  // Nothing is drawn in these two states, and the caller is told so. Any other state except
  // COND_SHOWN is drawn, with the prompt in a fixed attribute.
  if (condition == COND_SUPPRESSED || condition == COND_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  const bool focused = c->HasFocus != 0;
  UINT8 attribute = static_cast<UINT8>((focused ? control->FocusedColor : control->NormalColor) | c->Background);
  if (condition != COND_SHOWN) {
    attribute = 0x08;
  }
  ReadValue(control);
  const bool empty = control->Value == nullptr || control->Value[0] == 0;
  const UINT8 focusedValue = static_cast<UINT8>(control->FocusedValueForeground | control->FocusedValueBackground);
  CHAR16 *prompt = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(c->ControlInfo.HiiHandle),
                                 GetIfrPromptId(ControlOpCode(c)), nullptr);
  // LabelWidth is used as a column counted from the screen edge, so the control's left offset
  // comes off: 25 with Left at 2 leaves 23 cells.
  const UINTN labelCells = control->LabelWidth > c->Left ? control->LabelWidth - c->Left : 1;
  if (prompt != nullptr) {
    // With no value to highlight, the prompt takes the focus colours, so that the focused control
    // can still be seen.
    UINT8 promptAttribute = focused && empty ? focusedValue : attribute;
    if (c->Height < 2) {
      prompt[CountCharsFittingCells(prompt, labelCells)] = 0;
      DrawString(c->Left, c->Top, prompt, promptAttribute);
    } else {
      DrawMultilineString(c->Left, c->Top, labelCells, c->Height, prompt, promptAttribute);
    }
    FreePoolAndClear(&prompt);
  }
  if (!empty) {
    const UINT8 valueAttribute = focused ? focusedValue : static_cast<UINT8>(control->NormalColor | c->Background);
    const UINTN room = c->Width > control->LabelWidth ? c->Width - control->LabelWidth : 1;
    UINT16 lines = 1;
    // The wrapped copy only supplies the line count; both branches draw from the value itself.
    CHAR16 *wrapped = WrapText(control->Value, room, &lines);
    // Several lines need a control more than one row high. Otherwise the value is cut to one line
    // with an ellipsis.
    if (lines > 1 && c->Height > 1) {
      DrawMultilineString(c->Left + control->LabelWidth, c->Top, room, c->Height, control->Value, valueAttribute);
    } else {
      CHAR16 *cut = CutWithEllipsis(control->Value, room);
      DrawString(c->Left + control->LabelWidth, c->Top, cut, valueAttribute);
      FreePoolAndClear(&cut);
    }
    FreePoolAndClear(&wrapped);
  }
  MarkScreenRowsDirty(c->Top, c->Top + (c->Height > 1 ? c->Height - 1 : 0));
  return EFI_SUCCESS;
}

// Focus can be gained only in the plain shown state, but it can be given up in any state.
static EFI_STATUS StringSetFocus(CONTROL *control, BOOLEAN focus) {
  if (focus && EvaluateControlCondition(&control->ControlInfo) != COND_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  control->HasFocus = focus ? 1 : 0;
  return EFI_SUCCESS;
}

// Returns the rows needed by the taller of value and prompt, each wrapped to its own column, and
// at least 1. The frame's width is used when it is not 0, otherwise the control's own. The value
// is read first, so the height follows the current contents.
static EFI_STATUS StringGetControlHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  POPUP_STRING *string = reinterpret_cast<POPUP_STRING *>(control);
  UINT16 frameWidth = FrameControlWidth(frame);
  UINTN width = frameWidth != 0 ? frameWidth : control->Width;
  UINTN valueCells = width > string->LabelWidth ? width - string->LabelWidth : 1;
  ReadValue(string);
  UINT16 valueLines = 0, promptLines = 0;
  CHAR16 *wrapped = WrapText(string->Value != nullptr ? string->Value : u"", valueCells, &valueLines);
  FreePoolAndClear(&wrapped);
  CHAR16 *prompt = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->ControlInfo.HiiHandle),
                                 GetIfrPromptId(ControlOpCode(control)), nullptr);
  // The prompt column ends gValueMargin cells before the value. The comparison avoids an unsigned
  // wrap and falls back to one cell.
  UINTN promptCells = string->LabelWidth > control->Left + gValueMargin ? string->LabelWidth - control->Left - gValueMargin : 1;
  wrapped = WrapText(prompt != nullptr ? prompt : u"", promptCells, &promptLines);
  FreePoolAndClear(&wrapped);
  FreePoolAndClear(&prompt);
  UINT16 lines = valueLines > promptLines ? valueLines : promptLines;
  *height = lines != 0 ? lines : 1;
  return EFI_SUCCESS;
}

// Holds 255 while the box runs, 0 once the text is accepted and 1 after a cancel. It is shared, so
// only one edit loop can run at a time.
static UINT8 gEditResult;

// Relies on ReportText passing a null cookie for a cancel and the registered one otherwise.
static VOID StoreEditResult(VOID *, OBJECT *, VOID *cookie) { gEditResult = cookie == nullptr ? 1 : 0; }

// Runs the box until its callback stores a result. The input object of a running application is
// borrowed; without one, an object is created for the loop and destroyed afterwards. If that
// creation fails, the result is the same 1 as for a cancel.
UINT8 RunEditPopup(POPUP_EDIT *edit) {
  OBJECT *object = &edit->Popup.Control.Object;
  bool ownInput = gActionData == nullptr;
  if (ownInput && EFI_ERROR(gActionDataMethods.Create(&gActionData))) {
    gActionData = nullptr;
    return 1;
  }
  gEditResult = 255;
  // The cookie must not be null: it receives the text, and it is what marks the result as
  // accepted.
  object->Methods->SetCallback(object, nullptr, StoreEditResult, &gPopupStringCallbackData);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  while (gEditResult == 255) {
    // The previous event is cleared before waiting, so that it is not handled twice.
    if (gActionData->Source != ACTION_SOURCE_NONE) {
      gActionData->Methods->ClearAction(gActionData);
    }
    object->Methods->Draw(object);
    // The box is drawn into a buffer, so it is flushed before the console cursor is placed on top
    // of it.
    FlushScreenBuffer();
    if (out != nullptr) {
      (void)out->SetAttribute(out, ControlAttribute(&edit->Popup.Control));
      (void)out->SetCursorPosition(out, gEditCursorColumn, gEditCursorRow);
      (void)out->EnableCursor(out, TRUE);
    }
    // When no event could be read, the loop draws again and goes on waiting.
    if (EFI_ERROR(gActionData->Methods->GetAction(gActionData))) {
      continue;
    }
    (void)object->Methods->HandleAction(object, gActionData);  // every key is taken
  }
  if (ownInput) {
    gActionDataMethods.Destroy(gActionData, TRUE);
    gActionData = nullptr;
  }
  return gEditResult;
}

// On success `*text` is replaced by a new string that the caller owns. On a cancel, which returns
// EFI_ABORTED, or on any failure, the caller's string is untouched.
EFI_STATUS EditStringInPopup(CONTROL *control, UINT16, CHAR16 **text) {
  const UINT8 *op = ControlOpCode(control);
  if (op == nullptr || text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN opLength = op[1] & 0x7F;
  // The box gets its own copy of the op-code, so its reads do not depend on the page's data while
  // the loop runs.
  UINT8 *opCopy = static_cast<UINT8 *>(AllocZeroedPool(opLength));
  if (opCopy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  memcpy(opCopy, op, opLength);
  OBJECT *object = nullptr;
  EFI_STATUS status = gPopupEditMethods.Create(&object);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&opCopy);
    return status;
  }
  POPUP_EDIT *edit = reinterpret_cast<POPUP_EDIT *>(object);
  // Only this local copy of the control information is pointed at the new op-code; the question's
  // control keeps its own.
  CONTROL_INFO info = control->ControlInfo;
  info.Statement = reinterpret_cast<UINT64>(opCopy);
  // Set before initialization on purpose: the box has no buffer yet, so the text is taken whole,
  // and Initialize then cuts it to the question's maximum.
  gPopupEditMethods.SetText(edit, *text);
  gPopupEditMethods.SetMaskMode(edit, 0);
  status = object->Methods->Initialize(object, &info);
  UINT8 result = 1;
  if (!EFI_ERROR(status)) {
    result = RunEditPopup(edit);
  }
  // The loop leaves the console cursor on, so it is switched off here whatever the outcome.
  if (gST->ConOut != nullptr) {
    (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  }
  if (!EFI_ERROR(status) && result == 0) {
    const CHAR16 *entered = static_cast<const CHAR16 *>(gPopupStringCallbackData.Data);
    // Data points into the box's own buffer, which goes when the box is destroyed below, so the
    // text is copied first.
    CHAR16 *copy = DuplicateString(entered != nullptr ? entered : u"");
    if (copy == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
    } else {
      // The old string is released only once its replacement exists.
      FreePoolAndClear(text);
      *text = copy;
    }
  } else if (!EFI_ERROR(status)) {
    status = EFI_ABORTED;
  }
  // Destroying the box also puts back the screen it covered. The op-code copy is freed after it,
  // because the box still holds its address.
  object->Methods->Destroy(object, TRUE);
  FreePoolAndClear(&opCopy);
  return status;
}

// Handles timer events for refreshing, and a select by key or click for editing. Anything else is
// returned as unsupported so that it can be handled elsewhere.
static EFI_STATUS StringHandleAction(OBJECT *object, ACTION_DATA *action) {
  POPUP_STRING *control = reinterpret_cast<POPUP_STRING *>(object);
  CONTROL *c = &control->Control;
  if (action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (action->Source == ACTION_SOURCE_TIMER) {
    // An interval of 3 refreshes on the third timer event. Testing for 0 first keeps a control
    // without an interval from counting down past zero.
    if (control->RefreshCountdown == 0 || --control->RefreshCountdown != 0) {
      return EFI_UNSUPPORTED;
    }
    control->RefreshCountdown = RefreshInterval(c->ControlInfo);
    return RefreshControlFromStorage(&c->ControlInfo);
  }
  // Checked after the timer branch, so a read-only control still refreshes but cannot be edited.
  if ((c->ControlInfo.Flags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_UNSUPPORTED;
  }
  ENGINE_ACTION_CODE code = ENGINE_ACTION_NONE;
  if (action->Source == ACTION_SOURCE_KEY) {
    code = MapKeyToAction(&action->Event.Key);
  } else if (action->Source == ACTION_SOURCE_POINTER) {
    const POINTER_EVENT_RECORD &p = action->Event.Pointer;
    // A control of height 0 still takes clicks on one row.
    const UINT32 rows = c->Height != 0 ? c->Height : 1;
    if (p.Row >= c->Top && p.Row < c->Top + rows && p.Column >= c->Left &&
        p.Column < static_cast<UINT32>(c->Left + c->Width)) {
      code = MapClickToAction(&p);
    }
  }
  if (code != ENGINE_ACTION_SELECT) {
    return EFI_UNSUPPORTED;
  }
  // The edit starts from the stored value, not from what was last drawn. One copy goes to the edit
  // box and the other is kept for undoing a refused change.
  ReadValue(control);
  CHAR16 *backup = DuplicateString(control->Value);
  CHAR16 *text = DuplicateString(control->Value);
  if (backup == nullptr || text == nullptr) {
    FreePoolAndClear(&backup);
    FreePoolAndClear(&text);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = EditStringInPopup(c, GetIfrPromptId(ControlOpCode(c)), &text);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&backup);
    FreePoolAndClear(&text);
    // A cancel, like any other failure of the popup, counts as handled and leaves the value as it
    // was.
    return EFI_SUCCESS;  // cancelled
  }
  const UINTN length = StringLength(text);
  // The limits count characters, not bytes. An entry shorter than the minimum or longer than the
  // maximum brings up the message and is dropped.
  if (length < GetIfrMinimum(ControlOpCode(c)) || length > GetIfrMaximum(ControlOpCode(c))) {
    memcpy(control->Value, backup, (StringLength(backup) + 1) * sizeof(CHAR16));
    ShowModalMessageBox(&gMessageBoxTemplates[15], 1);  // "Invalid Input Range"
    FreePoolAndClear(&backup);
    FreePoolAndClear(&text);
    return EFI_ABORTED;
  }
  // The whole buffer is cleared first, so no characters of a longer old value remain behind a
  // shorter new one.
  memset(control->Value, 0, (control->MaximumLength + 1) * sizeof(CHAR16));
  memcpy(control->Value, text, (length < control->MaximumLength ? length : control->MaximumLength) * sizeof(CHAR16));
  status = EFI_SUCCESS;
  if (c->Object.Callback != nullptr) {
    CONTROL_CALLBACK_DATA *data = static_cast<CONTROL_CALLBACK_DATA *>(c->Object.Cookie);
    if (data != nullptr) {
      data->Index = c->ControlInfo.VariableIndex;
      data->Offset = GetIfrVariableOffset(ControlOpCode(c));
      data->Width = GetIfrStorageWidth(ControlOpCode(c));
      data->Data = control->Value;
    }
    // The old value has to be saved before the callback is given the new one.
    SaveControlOldValue(&c->ControlInfo);
    c->Object.Callback(c->Object.Container, object, c->Object.Cookie);
  }
  if ((c->ControlInfo.Flags & CONTROL_FLAG_INTERACTIVE) != 0 &&
      EFI_ERROR(CallControlCallback(&c->ControlInfo, c->ControlInfo.QuestionId, 0, CALLBACK_KIND_CHANGING))) {
    // The driver refused the change: the callback may have rebuilt the
    // page, so the old value goes back through the control now on it.
    CONTROL *again = LookUpControlAgain(c);
    if (again != nullptr) {
      POPUP_STRING *current = reinterpret_cast<POPUP_STRING *>(again);
      // The control found may have a different maximum, so the old text is cut to what its buffer
      // holds.
      const UINTN kept = StringLength(backup) < current->MaximumLength ? StringLength(backup) : current->MaximumLength;
      if (current->Value != nullptr) {
        memset(current->Value, 0, (current->MaximumLength + 1) * sizeof(CHAR16));
        memcpy(current->Value, backup, kept * sizeof(CHAR16));
      }
      const UINT8 *op = ControlOpCode(again);
      // The storage write covers the full width, not just the text. For 40 bytes of storage and a
      // derived length of 20, this zero-filled buffer has 42 bytes.
      CHAR16 *old = static_cast<CHAR16 *>(AllocZeroedPool((current->MaximumLength + 1) * sizeof(CHAR16)));
      if (old != nullptr) {
        memcpy(old, backup, kept * sizeof(CHAR16));
        (void)SetSetupValue(again->ControlInfo.VariableIndex, GetIfrVariableOffset(op), GetIfrStorageWidth(op), old);
        FreePoolAndClear(&old);
      }
    }
    // The refusal is reported even when the control can no longer be found on the page.
    status = EFI_ABORTED;
  }
  FreePoolAndClear(&backup);
  FreePoolAndClear(&text);
  return status;
}

// Position, dimensions, attributes and callback registration come from the control base; the other
// slots are this class's own.
CONTROL_METHODS gPopupStringMethods = {
    {StringCreate, StringDestroy, StringInitialize, StringDraw, StringHandleAction, InheritSetCallback},
    StringSetFocus,
    InheritSetPosition,
    InheritSetDimensions,
    InheritSetAttributes,
    StringGetControlHeight,
};
