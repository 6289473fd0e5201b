// The popup selection control of one-of and checkbox questions: the
// current option in brackets, a list box of all options on Enter, '+' and
// '-' to step through them, and boot-priority questions that move their
// boot option instead.
#include <cstring>

#include "boot_option.h"
#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "hii_strings.h"
#include "popup_selection.h"
#include "question_options.h"
#include "question_services.h"
#include "variable_cache.h"

constexpr UINT8 kGreyForeground = 0x08;

// Set when the list box closed on an item.
static UINT8 gListItemChosen;

// The base methods are the plain control's; the record is the larger popup one because the other
// methods cast the object to it.
EFI_STATUS PopupSelCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(POPUP_SEL_CONTROL), &gControlMethods, &gPopupSelMethods);
}

// Can be called with no box open, in which case it just resets the state. Clearing Active and
// ListBoxClosed matters as much as freeing the box: a closed flag left over would make the next
// box close on its first action.
VOID ClosePopupSelListBox(POPUP_SEL_CONTROL *control) {
  if (control->ListBox != nullptr) {
    OBJECT *list = &control->ListBox->Popup.Control.Object;
    list->Methods->Destroy(list, TRUE);
    control->ListBox = nullptr;
  }
  control->ListBoxClosed = 0;
  control->Control.Active = 0;
}

EFI_STATUS PopupSelDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  POPUP_SEL_CONTROL *control = reinterpret_cast<POPUP_SEL_CONTROL *>(object);
  ClosePopupSelListBox(control);
  // The base is told not to free the record, because the options pointer inside it is still
  // needed; the record itself goes last.
  gControlMethods.Destroy(object, FALSE);
  FreePoolAndClear(&control->Options);
  if (freeRecord) {
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

// The new array is complete before the old one is released, so a failure leaves the previous
// options and count in use.
EFI_STATUS RebuildPopupSelOptions(POPUP_SEL_CONTROL *control) {
  UINT16 *texts = nullptr;
  UINT64 *values = nullptr;
  UINT32 count = 0;
  BOOLEAN interactive = FALSE;
  UINT16 questionId = 0;
  EFI_STATUS status = GetControlOptions(&control->Control.ControlInfo, &control->HiiHandle, &texts, &values, &count,
                                        &interactive, &questionId);
  if (EFI_ERROR(status)) {
    // Freed on failure too, as one of the arrays may have been allocated before the error.
    FreePoolAndClear(&texts);
    FreePoolAndClear(&values);
    return status;
  }
  // One entry more than needed, so that a question without options still gets a valid array.
  POPUP_SEL_OPTION *options =
      static_cast<POPUP_SEL_OPTION *>(AllocZeroedPool((count + 1u) * sizeof(POPUP_SEL_OPTION)));
  if (options == nullptr) {
    FreePoolAndClear(&texts);
    FreePoolAndClear(&values);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 i = 0; i < count; i++) {
    options[i].TextId = texts[i];
    options[i].Value = values[i];
  }
  FreePoolAndClear(&texts);
  FreePoolAndClear(&values);
  FreePoolAndClear(&control->Options);
  control->Options = options;
  control->Count = static_cast<UINT16>(count);
  control->Interactive = interactive ? 1 : 0;
  control->QuestionId = questionId;
  // The options can become fewer between two draws, so the index is brought back into the array.
  if (control->Current >= control->Count) {
    control->Current = 0;
  }
  return EFI_SUCCESS;
}

static UINT32 StorageWidth(const CONTROL *c) { return GetIfrStorageWidth(ControlOpCode(c)); }

// The first match wins when two options share a value. The index is written only on a match, which
// lets the caller pass the current option directly.
static BOOLEAN FindOptionByValue(const POPUP_SEL_CONTROL *control, UINT64 value, UINT16 *index) {
  for (UINT16 i = 0; i < control->Count; i++) {
    if (control->Options[i].Value == value) {
      *index = i;
      return TRUE;
    }
  }
  return FALSE;
}

// Writes the option's value into the cache at the question's whole width
// (up to the 8 bytes of an option value): fewer bytes of a wider one-of
// would leave a value that still matches no option.
static EFI_STATUS RepairCachedValue(const POPUP_SEL_CONTROL *control, UINT16 index) {
  const CONTROL *c = &control->Control;
  UINT32 width = StorageWidth(c);
  width = width < sizeof(UINT64) ? width : sizeof(UINT64);
  UINT64 value = control->Options[index].Value;
  return SetSetupValue(c->ControlInfo.VariableIndex, GetIfrVariableOffset(ControlOpCode(c)), width, &value);
}

// Finds the option that matches the cached value, and falls back in order to the stored default
// and to the smallest value. Only with repair set is the fallback written to the cache; measuring
// and stepping pass FALSE and get the first option instead.
VOID ResolveCurrentOption(POPUP_SEL_CONTROL *control, BOOLEAN repair) {
  const CONTROL *c = &control->Control;
  if (control->Count == 0) {
    control->Current = 0;
    return;
  }
  UINT8 bytes[16] = {};
  UINT32 width = StorageWidth(c);
  // A question may be wider than an option value: up to 16 bytes are read, but the first 8 are
  // compared.
  width = width < sizeof(bytes) ? width : sizeof(bytes);
  const UINT32 index = c->ControlInfo.VariableIndex;
  const UINT32 offset = GetIfrVariableOffset(ControlOpCode(c));
  UINT64 value = 0;
  if (width != 0 && !EFI_ERROR(GetSetupValue(index, offset, width, bytes, 0))) {
    memcpy(&value, bytes, sizeof(value));
    if (FindOptionByValue(control, value, &control->Current)) {
      return;
    }
  }
  if (!repair) {
    control->Current = 0;
    return;
  }
  // For these two questions a value without an option selects the first one, and the cache is left
  // untouched.
  if (index == VARIABLE_INDEX_BOOT_ORDER_Q || index == VARIABLE_INDEX_DRIVER_ORDER_Q) {
    control->Current = 0;
    return;
  }
  if (c->ControlInfo.DefaultWidth != 0) {
    UINT8 stored[16] = {};
    if (width != 0 && !EFI_ERROR(GetSetupValue(index, offset, width, stored, 1))) {
      // The default at the question's width, as the options are compared.
      UINT64 fallback = 0;
      memcpy(&fallback, stored, width < sizeof(fallback) ? width : sizeof(fallback));
      UINT16 found = 0;
      // The default counts only if it is one of the options and could be written; otherwise the
      // search goes on to the smallest value.
      if (FindOptionByValue(control, fallback, &found) && !EFI_ERROR(RepairCachedValue(control, found))) {
        control->Current = found;
        return;
      }
    }
  }
  // Values are compared as unsigned numbers, and the first of equal ones is kept: 4, 1, 3 selects
  // index 1.
  UINT16 smallest = 0;
  for (UINT16 i = 1; i < control->Count; i++) {
    if (control->Options[i].Value < control->Options[smallest].Value) {
      smallest = i;
    }
  }
  control->Current = smallest;
  (void)RepairCachedValue(control, smallest);
}

EFI_STATUS PopupSelInitialize(OBJECT *object, VOID *data) {
  // Runs first because the opcode is looked up through the control information that the base
  // receives here.
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  POPUP_SEL_CONTROL *control = reinterpret_cast<POPUP_SEL_CONTROL *>(object);
  CONTROL *c = &control->Control;
  control->PromptId = GetIfrPromptId(ControlOpCode(c));
  control->RefreshCountdown = ControlRefreshInterval(c->ControlInfo);
  control->ValueColumn = gLabelColumns;
  control->ListBox = nullptr;
  control->ListBoxClosed = 0;
  QUESTION_COLORS colors;
  GetQuestionColors(&colors);
  c->Foreground = colors.Foreground;
  c->Background = colors.Background;
  control->ValueForeground = colors.ValueForeground;
  control->FocusedValueForeground = colors.FocusedValueForeground;
  control->FocusedValueBackground = colors.FocusedValueBackground;
  // Last, so that a failure to load the options becomes the result of the whole initialisation.
  return RebuildPopupSelOptions(control);
}

// "[%s]" of a text.
static CHAR16 *Bracketed(const CHAR16 *text) {
  UINTN length = 0;
  while (text[length] != 0) {
    length++;
  }
  // Room for two brackets and the terminator, which is already zero. The caller frees the result,
  // and null means that memory ran out.
  CHAR16 *out = static_cast<CHAR16 *>(AllocZeroedPool((length + 3) * sizeof(CHAR16)));
  if (out != nullptr) {
    out[0] = u'[';
    memcpy(out + 1, text, length * sizeof(CHAR16));
    out[length + 1] = u']';
  }
  return out;
}

CHAR16 *LoadOptionText(const POPUP_SEL_CONTROL *control, UINT16 index) {
  CHAR16 *text = nullptr;
  if (index < control->Count) {
    text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), control->Options[index].TextId,
                         nullptr);
  }
  // An index past the options or a missing string gives an empty text from the pool, so callers
  // can free the result in the same way. Null is left to mean that even this copy failed.
  return text != nullptr ? text : DuplicateString(u"");
}

UINT8 PopupSelPromptAttribute(const POPUP_SEL_CONTROL *control, BOOLEAN grey) {
  const CONTROL *c = &control->Control;
  const UINT8 foreground = grey ? kGreyForeground : c->Foreground;
  return static_cast<UINT8>(foreground | c->Background);
}

// The common start of drawing for the popup selection and the ordered list. The caller goes on to
// draw its value only if listDrawn is FALSE and the status is no error; the value attribute is set
// in that case alone.
EFI_STATUS BeginPopupSelDraw(POPUP_SEL_CONTROL *control, VOID (*arrange)(POPUP_SEL_CONTROL *), BOOLEAN *listDrawn,
                             BOOLEAN *grey, UINT8 *valueAttribute) {
  CONTROL *c = &control->Control;
  *listDrawn = FALSE;
  if (control->ListBox != nullptr) {
    *listDrawn = TRUE;
    OBJECT *list = &control->ListBox->Popup.Control.Object;
    return list->Methods->Draw(list);
  }
  const UINT8 condition = EvaluateControlCondition(&c->ControlInfo);
  // A hidden question stops here, before its options are rebuilt or anything reaches the screen.
  if (condition != COND_SHOWN && condition != COND_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  *grey = condition == COND_GRAYED_OUT;
  EFI_STATUS status = RebuildPopupSelOptions(control);
  if (EFI_ERROR(status)) {
    return status;
  }
  // Has to follow the rebuild, which replaces the array that this function searches or sorts.
  arrange(control);
  const UINTN v = control->ValueColumn;
  // The prompt gets the cells between the left edge and the value column, and at least one: column
  // 30 and left 2 leave 28.
  status = DrawControlPrompt(c, control->PromptId, v > c->Left ? v - c->Left : 1, PopupSelPromptAttribute(control, *grey));
  if (EFI_ERROR(status)) {
    return status;
  }
  *valueAttribute = static_cast<UINT8>((*grey ? kGreyForeground : control->ValueForeground) | c->Background);
  // Grey wins over focus, so a focused greyed question isn't highlighted.
  if (c->HasFocus && !*grey) {
    *valueAttribute = static_cast<UINT8>(control->FocusedValueForeground | control->FocusedValueBackground);
  }
  return EFI_SUCCESS;
}

// Adapts the two-argument function to the arrange parameter. Drawing is thus the place where an
// invalid cached value is repaired.
static VOID ResolveAndRepairCurrentOption(POPUP_SEL_CONTROL *control) { ResolveCurrentOption(control, TRUE); }

static EFI_STATUS PopupSelDraw(OBJECT *object) {
  POPUP_SEL_CONTROL *control = reinterpret_cast<POPUP_SEL_CONTROL *>(object);
  CONTROL *c = &control->Control;
  BOOLEAN listDrawn = FALSE, grey = FALSE;
  UINT8 valueAttribute = 0;
  EFI_STATUS status = BeginPopupSelDraw(control, ResolveAndRepairCurrentOption, &listDrawn, &grey, &valueAttribute);
  if (listDrawn || EFI_ERROR(status)) {
    return status;
  }
  const UINTN v = control->ValueColumn;
  CHAR16 *text = LoadOptionText(control, control->Current);
  if (text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const UINTN right = c->Left + c->Width;
  // Follows the end of the drawn value, so that the rest of the row can be blanked below.
  UINTN end = c->Left + v;
  // One row has to cut a long text; with more rows it is wrapped instead.
  if (c->Height < 2) {
    // Right edge 80 and column 30 leave 46 cells for the text.
    const UINTN limit = right > v + 4 ? right - v - 4 : 0;
    if (StringCells(text) > limit) {
      CHAR16 *cut = CutWithEllipsis(text, right > v + 4 ? right - v - 4 : 0);
      FreePoolAndClear(&text);
      text = cut;
    }
    CHAR16 *shown = text != nullptr ? Bracketed(text) : nullptr;
    if (shown != nullptr) {
      DrawString(c->Left + v, c->Top, shown, valueAttribute);
      end += StringCells(shown);
      FreePoolAndClear(&shown);
    }
  } else {
    CHAR16 *shown = Bracketed(text);
    if (shown != nullptr) {
      DrawMultilineString(c->Left + v, c->Top, c->Width > 24 ? c->Width - 24 : 1, c->Height, shown, valueAttribute);
      FreePoolAndClear(&shown);
    }
    // Marks the row as full, so no blanking follows a wrapped text.
    end = right;
  }
  FreePoolAndClear(&text);
  // Clears what a longer value may have left behind: end 40 and right edge 60 write 20 spaces.
  if (end < right) {
    CHAR16 *blank = static_cast<CHAR16 *>(AllocZeroedPool((right - end + 1) * sizeof(CHAR16)));
    if (blank != nullptr) {
      for (UINTN i = 0; i < right - end; i++) {
        blank[i] = u' ';
      }
      // The unfocused colours keep the highlight to the value itself.
      DrawString(end, c->Top, blank, static_cast<UINT8>(control->ValueForeground | c->Background));
      FreePoolAndClear(&blank);
    }
  }
  MarkScreenRowsDirty(c->Top, c->Top + c->Height);
  return grey ? static_cast<EFI_STATUS>(COND_GRAYED_OUT) : EFI_SUCCESS;
}

// The form callback of an interactive control after a value was written;
// the control to carry on with, null when the page no longer holds it.
CONTROL *AfterValueWritten(CONTROL *c, BOOLEAN interactive) {
  // Without a callback the page can't have changed here, so the same control is returned with no
  // lookup.
  if (!interactive) {
    return c;
  }
  (void)CallControlCallback(&c->ControlInfo, c->ControlInfo.QuestionId, 0, CALLBACK_KIND_CHANGING);
  // The callback may have rebuilt the page, so the old pointer must be replaced by this result,
  // which can be null.
  return LookUpControlAgain(c);
}

// Reports a value through the control's callback (kind 2).
VOID ReportControlValue(CONTROL *c, UINT32 width, VOID *value) {
  // The cookie is filled before the callback that receives it. It keeps the address of the value,
  // not a copy, so the value has to stay valid through the call. Without a cookie the callback
  // still runs, with null.
  CONTROL_CALLBACK_DATA *cookie = static_cast<CONTROL_CALLBACK_DATA *>(c->Object.Cookie);
  if (cookie != nullptr) {
    cookie->Index = c->ControlInfo.VariableIndex;
    cookie->Offset = GetIfrVariableOffset(ControlOpCode(c));
    cookie->Width = width;
    cookie->Data = value;
  }
  // Must come before the callback, which hands the new value on.
  SaveControlOldValue(&c->ControlInfo);
  if (c->Object.Callback != nullptr) {
    c->Object.Callback(c->Object.Container, &c->Object, cookie);
  }
}

// Writes the current option; null when the control is gone afterwards.
static POPUP_SEL_CONTROL *CommitPopupSelection(POPUP_SEL_CONTROL *control) {
  CONTROL *c = &control->Control;
  // Also covers a question without options, where index 0 is already past the end; nothing is
  // written then.
  if (control->Current >= control->Count) {
    return control;
  }
  ReportControlValue(c, StorageWidth(c), &control->Options[control->Current].Value);
  return reinterpret_cast<POPUP_SEL_CONTROL *>(AfterValueWritten(c, control->Interactive != 0));
}

// Moves the boot option of a boot-priority question one place up or down.
static EFI_STATUS MovePriorityEntry(POPUP_SEL_CONTROL *control, BOOLEAN up) {
  CONTROL *c = &control->Control;
  const UINT32 index = c->ControlInfo.VariableIndex;
  // Entries are 2 bytes wide, so the question's offset gives its place: offset 6 is entry 3.
  const UINT32 position = GetIfrVariableOffset(ControlOpCode(c)) / 2u;
  // Static, because the cookie still holds this address after the function has returned.
  static UINT16 value;
  if (index == VARIABLE_INDEX_LEGACY_DEV_ORDER_Q) {
    EFI_STATUS status = GetLegacyDevOrderNeighbour(&c->ControlInfo, up, &value);
    if (EFI_ERROR(status)) {
      return status;
    }
  } else {
    UINT64 size = 0;
    UINT8 *order = CopyCachedVariable(index, &size);
    if (order == nullptr) {
      return EFI_NOT_FOUND;
    }
    // A trailing odd byte is not counted as an entry.
    const UINT64 entries = size / 2;
    if (position >= entries) {
      FreePoolAndClear(&order);
      return EFI_NOT_FOUND;
    }
    // Entries are put together from bytes, low byte first.
    auto at = [&](UINT64 i) { return static_cast<UINT16>(order[2 * i] | (order[2 * i + 1] << 8)); };
    const UINT16 entry = at(position);
    value = entry;
    // An unused place has nothing to move, so the placeholder is reported unchanged.
    if (entry != gBootPlaceholder) {
      const UINT64 options = index == VARIABLE_INDEX_DRIVER_ORDER_Q ? gDriverOptionCount : gBootOptionCount;
      if (up) {
        value = position == 0 ? at(0) : at(position - 1);
      } else if (position + 1 < options && position + 1 < entries && at(position + 1) != gBootPlaceholder) {
        value = at(position + 1);
      }
    }
    FreePoolAndClear(&order);
  }
  ReportControlValue(c, StorageWidth(c), &value);
  return EFI_SUCCESS;
}

// The list box's callback: it closed, on an item when one is passed.
static VOID OnListBoxClosed(VOID *container, OBJECT *, VOID *item) {
  // Leaves notes and destroys nothing, because the box is still running when it calls this.
  // PopupSelHandleAction picks the flags up once the box has returned.
  POPUP_SEL_CONTROL *control = static_cast<POPUP_SEL_CONTROL *>(container);
  if (control != nullptr) {
    control->ListBoxClosed = 1;
  }
  if (item != nullptr) {
    gListItemChosen = 1;
  }
}

// Creates the box and connects it but does not draw it, so the caller can still change rows and
// size. The control holds the box from here until ClosePopupSelListBox destroys it.
LIST_BOX *CreatePopupSelListBox(POPUP_SEL_CONTROL *control, OBJECT_CALLBACK onClosed) {
  CONTROL *c = &control->Control;
  OBJECT *object = nullptr;
  if (EFI_ERROR(gListBoxMethods.Create(&object))) {
    return nullptr;
  }
  LIST_BOX *list = reinterpret_cast<LIST_BOX *>(object);
  if (EFI_ERROR(object->Methods->Initialize(object, &c->ControlInfo))) {
    object->Methods->Destroy(object, TRUE);
    return nullptr;
  }
  // Set only once initialisation has succeeded, so the control never points at a box that was
  // destroyed on the error path above.
  control->ListBox = list;
  c->Active = 1;
  CONTROL *box = &list->Popup.Control;
  const UINTN columns = ScreenColumnsInUse();
  // Keeps the box 5 columns narrower than the screen, at most 75 of 80. The first test stops the
  // unsigned subtraction from wrapping on a tiny screen.
  if (columns > 5 && box->Width > columns - 5) {
    ControlMethods(box)->SetDimensions(box, static_cast<UINT16>(columns - 5), box->Height);
  }
  list->Selection = control->Current < list->ItemCount ? control->Current : 0;
  // The control is passed as the container and comes back as the first argument of onClosed.
  object->Methods->SetCallback(object, control, onClosed, nullptr);
  return list;
}

EFI_STATUS OpenPopupSelListBox(POPUP_SEL_CONTROL *control, OBJECT_CALLBACK onClosed) {
  LIST_BOX *list = CreatePopupSelListBox(control, onClosed);
  // Without a list box the control stays as it is.
  if (list == nullptr) return EFI_SUCCESS;
  OBJECT *object = &list->Popup.Control.Object;
  return object->Methods->Draw(object);
}

static EFI_STATUS PopupSelHandleAction(OBJECT *object, ACTION_DATA *action) {
  POPUP_SEL_CONTROL *control = reinterpret_cast<POPUP_SEL_CONTROL *>(object);
  CONTROL *c = &control->Control;
  if (action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (action->Source == ACTION_SOURCE_TIMER && control->ListBox == nullptr) {
    return ValueControlTick(c, &control->RefreshCountdown);
  }
  (void)EvaluateControlCondition(&c->ControlInfo);
  if ((c->ControlInfo.Flags & CONTROL_FLAG_READ_ONLY) != 0 || !c->HasFocus) {
    return EFI_UNSUPPORTED;
  }
  // An open box receives every action that gets this far, timer ticks included; the control's own
  // keys don't apply until it closes.
  if (control->ListBox != nullptr) {
    OBJECT *list = &control->ListBox->Popup.Control.Object;
    EFI_STATUS status = list->Methods->HandleAction(list, action);
    if (control->ListBoxClosed) {
      // Selection and choice are copied out first, since closing destroys the box that holds the
      // selection.
      const UINT16 selection = control->ListBox->Selection;
      const BOOLEAN chosen = gListItemChosen != 0;
      // Cleared on each close, so that a choice can't be mistaken for one when the next box is
      // cancelled.
      gListItemChosen = 0;
      ClosePopupSelListBox(control);
      // Choosing the option that is already current writes nothing and runs no callback.
      if (chosen && selection != control->Current && selection < control->Count) {
        control->Current = selection;
        (void)CommitPopupSelection(control);
      }
    }
    return status;
  }
  switch (ControlActionOf(c, action)) {
    case ENGINE_ACTION_SELECT:
      return OpenPopupSelListBox(control, OnListBoxClosed);
    case ENGINE_ACTION_INCREMENT:
    case ENGINE_ACTION_DECREMENT: {
      const BOOLEAN up = ControlActionOf(c, action) == ENGINE_ACTION_INCREMENT;
      const UINT32 index = c->ControlInfo.VariableIndex;
      // For these questions a step moves the boot or driver option within its order instead of
      // picking another option.
      if (index == VARIABLE_INDEX_BOOT_ORDER_Q || index == VARIABLE_INDEX_LEGACY_DEV_ORDER_Q ||
          index == VARIABLE_INDEX_DRIVER_ORDER_Q) {
        (void)MovePriorityEntry(control, up);
        return EFI_SUCCESS;
      }
      if (control->Count == 0) {
        return EFI_SUCCESS;
      }
      // The cached value may have changed since the last draw, so the step starts from what it
      // holds now, without repairing it.
      ResolveCurrentOption(control, FALSE);
      // Stepping wraps round at both ends: with 3 options, '+' goes from index 2 to 0 and '-' from
      // 0 to 2.
      if (up) {
        control->Current = static_cast<UINT16>(control->Current + 1 >= control->Count ? 0 : control->Current + 1);
      } else {
        control->Current = static_cast<UINT16>(control->Current == 0 ? control->Count - 1 : control->Current - 1);
      }
      (void)CommitPopupSelection(control);
      return EFI_SUCCESS;
    }
    default:
      return EFI_UNSUPPORTED;
  }
}

static EFI_STATUS PopupSelHeight(CONTROL *c, VOID *frame, UINT16 *height) {
  POPUP_SEL_CONTROL *control = reinterpret_cast<POPUP_SEL_CONTROL *>(c);
  if (height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Measuring must not change settings, so a value without an option is measured as the first one
  // and not repaired.
  ResolveCurrentOption(control, FALSE);
  CHAR16 *text = LoadOptionText(control, control->Current);
  CHAR16 *shown = text != nullptr ? Bracketed(text) : nullptr;
  FreePoolAndClear(&text);
  if (shown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const UINT16 frameWidth = FrameControlWidth(frame);
  // Rebuilds the right edge that drawing will use, from the frame's width if it is known: 76 with
  // a margin of 2 gives 80, and column 30 then leaves 46 cells for the value.
  const UINTN width = (frameWidth != 0 ? frameWidth : c->Width) + gControlLeftMargin + 2u;
  const UINTN frameLeft = c->Left > gControlLeftMargin ? c->Left - gControlLeftMargin : 0;
  const UINTN v = control->ValueColumn;
  const UINT16 valueLines = WrappedLineCount(shown, width > v + 4 ? width - v - 4 : 1);
  FreePoolAndClear(&shown);
  const UINT16 promptLines = WrappedStringLines(c, control->PromptId, v > frameLeft + 2 ? v - frameLeft - 2 : 1);
  // No text takes zero lines, so a zero here is treated as a failed measurement.
  if (valueLines == 0 || promptLines == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  *height = valueLines > promptLines ? valueLines : promptLines;
  return EFI_SUCCESS;
}

// The ordered list forwards its focus, callback, position, size and colour slots to this table, so
// a change to those entries affects both controls.
CONTROL_METHODS gPopupSelMethods = {
    {PopupSelCreate, PopupSelDestroy, PopupSelInitialize, PopupSelDraw, PopupSelHandleAction, InheritSetCallback},
    QuestionSetFocus, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, PopupSelHeight,
};
