// The ordered list control: every option on a row of its own in the stored
// order; Enter opens a list box in which '+', '-' and a pointer drag move
// the selected option, and closing it writes the new order.
#include <cstring>

#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "popup_selection.h"
#include "question_options.h"
#include "question_services.h"
#include "setup_engine.h"

// The low seven bits of the second byte are the opcode's length, so byte 13, the container count
// of an ordered list opcode, is read only when it exists. The result 0 makes sorting do nothing
// and, outside the boot order questions, writing too.
static UINT8 MaxContainers(const CONTROL *c) {
  const UINT8 *op = ControlOpCode(c);
  return op != nullptr && (op[1] & 0x7F) > 13 ? op[13] : 0;
}

static UINT8 OptionWidth(const CONTROL *c) {
  UINT8 type = 0, width = 1;
  // Width is set back to 1 because a failed call may have changed it.
  if (EFI_ERROR(GetOptionValueWidth(&c->ControlInfo, &type, &width))) {
    width = 1;
  }
  return width;
}

// Uses the popup selection's record unchanged; the two controls differ in their method tables
// alone.
static EFI_STATUS OrderedCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(POPUP_SEL_CONTROL), &gPopupSelMethods, &gOrderedListMethods);
}

static EFI_STATUS OrderedDestroy(OBJECT *object, BOOLEAN freeRecord) { return PopupSelDestroy(object, freeRecord); }

static EFI_STATUS OrderedInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = PopupSelInitialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  CONTROL *c = reinterpret_cast<CONTROL *>(object);
  // Taken from the opcode only if the popup selection's initialisation left no help text, so an
  // existing one is kept.
  if (c->ControlInfo.HelpId == 0) {
    c->ControlInfo.HelpId = GetIfrHelpId(ControlOpCode(c));
  }
  return EFI_SUCCESS;
}

// Puts the options into the order the question stores.
static VOID SortOptionsByStoredOrder(POPUP_SEL_CONTROL *control) {
  CONTROL *c = &control->Control;
  const UINT32 width = OptionWidth(c);
  const UINT32 count = MaxContainers(c);
  if (count == 0 || control->Count == 0) {
    return;
  }
  // Holds one element for each container, which may be more or fewer than the options. If it can't
  // be allocated or read, the options keep the order they have.
  UINT8 *stored = static_cast<UINT8 *>(AllocZeroedPool(width * count));
  if (stored == nullptr) {
    return;
  }
  if (!EFI_ERROR(GetSetupValue(c->ControlInfo.VariableIndex, GetIfrVariableOffset(ControlOpCode(c)), width * count,
                               stored, 0))) {
    // Puts the option of each stored element in place by a swap. Options 1, 2, 3 with stored order
    // 3, 1, 2 become 3, 2, 1 and then 3, 1, 2. An element that matches no option leaves its
    // position as it is.
    for (UINT32 i = 0; i < count && i < control->Count; i++) {
      UINT64 element = 0;
      // The element starts at zero and its low bytes are filled, so a narrow stored value compares
      // correctly with the 64-bit option value.
      memcpy(&element, stored + i * width, width);
      // The search begins at i because the positions before it are settled; a repeated stored
      // value can't pull an option back out of its place.
      for (UINT32 j = i; j < control->Count; j++) {
        if (control->Options[j].Value == element) {
          const POPUP_SEL_OPTION swap = control->Options[i];
          control->Options[i] = control->Options[j];
          control->Options[j] = swap;
          break;
        }
      }
    }
  }
  FreePoolAndClear(&stored);
}

static EFI_STATUS OrderedDraw(OBJECT *object) {
  POPUP_SEL_CONTROL *control = reinterpret_cast<POPUP_SEL_CONTROL *>(object);
  CONTROL *c = &control->Control;
  BOOLEAN listDrawn = FALSE, grey = FALSE;
  UINT8 attribute = 0;
  // The sort is passed in because the options are rebuilt on each draw; it has to run on the new
  // array, before the rows below are drawn. An open list box is drawn instead of the rows.
  EFI_STATUS status = BeginPopupSelDraw(control, SortOptionsByStoredOrder, &listDrawn, &grey, &attribute);
  if (listDrawn || EFI_ERROR(status)) {
    return status;
  }
  const UINTN v = control->ValueColumn;
  // What is left of the width after the value column, the left edge and the two brackets: width
  // 60, column 24 and left 2 leave 32 cells. It is 0, not a wrapped huge number, when there is no
  // room.
  const UINTN limit = c->Width > v + c->Left + 2 ? c->Width - v - c->Left - 2 : 0;
  for (UINT16 i = 0; i < control->Count; i++) {
    CHAR16 *text = LoadOptionText(control, i);
    if (text == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (StringCells(text) > limit) {
      CHAR16 *cut = CutWithEllipsis(text, limit + 1);
      FreePoolAndClear(&text);
      text = cut;
    }
    const UINTN length = StringLength(text);
    // Two brackets and the terminator, which the zeroed memory supplies.
    CHAR16 *shown = static_cast<CHAR16 *>(AllocZeroedPool((length + 3) * sizeof(CHAR16)));
    if (shown != nullptr) {
      shown[0] = u'[';
      if (length != 0) {
        memcpy(shown + 1, text, length * sizeof(CHAR16));
      }
      shown[length + 1] = u']';
      DrawString(c->Left + v, c->Top + i, shown, attribute);
      FreePoolAndClear(&shown);
    }
    FreePoolAndClear(&text);
  }
  MarkScreenRowsDirty(c->Top, c->Top + control->Count);
  // A greyed control has been drawn in full as well; its status merely tells the caller so.
  return grey ? static_cast<EFI_STATUS>(COND_GRAYED_OUT) : EFI_SUCCESS;
}

// Writes the options' values in their current order.
static VOID WriteOrderedList(POPUP_SEL_CONTROL *control) {
  CONTROL *c = &control->Control;
  const UINT32 index = c->ControlInfo.VariableIndex;
  // These two questions hold 2-byte entries, one for each option, so neither size is taken from
  // the opcode.
  const BOOLEAN boot = index == VARIABLE_INDEX_BOOT_ORDER_Q || index == VARIABLE_INDEX_LEGACY_DEV_ORDER_Q;
  const UINT32 width = boot ? 2 : OptionWidth(c);
  const UINT32 count = boot ? control->Count : MaxContainers(c);
  if (count == 0) {
    return;
  }
  UINT8 *buffer = static_cast<UINT8 *>(AllocZeroedPool(count * width));
  if (buffer == nullptr) {
    return;
  }
  // With 5 containers and 3 one-byte options the last two bytes stay zero; with more options than
  // containers the surplus ones are not written.
  for (UINT32 i = 0; i < control->Count && i < count; i++) {
    memcpy(buffer + i * width, &control->Options[i].Value, width);
  }
  // The report passes the buffer's address on, so it is freed only after the callbacks have run.
  ReportControlValue(c, count * width, buffer);
  (void)AfterValueWritten(c, control->Interactive != 0);
  FreePoolAndClear(&buffer);
}

// Sets a flag and no more: the box is still inside its own method when it calls this, and
// destroying it here would pull it away. OrderedHandleAction acts on the flag afterwards. The item
// is ignored, so leaving the box in any way writes the order.
static VOID OnOrderListClosed(VOID *container, OBJECT *, VOID *) {
  POPUP_SEL_CONTROL *control = static_cast<POPUP_SEL_CONTROL *>(container);
  if (control != nullptr) {
    control->ListBoxClosed = 1;
  }
}

// Refills the open list box's rows from the options in their order.
static VOID RefillListBox(POPUP_SEL_CONTROL *control) {
  // One extra entry keeps the size above zero when there are no options.
  UINT16 *ids = static_cast<UINT16 *>(AllocZeroedPool((control->Count + 1u) * sizeof(UINT16)));
  if (ids == nullptr) {
    return;
  }
  for (UINT16 i = 0; i < control->Count; i++) {
    ids[i] = control->Options[i].TextId;
  }
  (void)SetListBoxOptions(control->ListBox, ids, control->Count);
  FreePoolAndClear(&ids);
}

// Swaps the selected option with its neighbour above or below.
static VOID MoveSelected(POPUP_SEL_CONTROL *control, BOOLEAN up) {
  LIST_BOX *list = control->ListBox;
  const UINT16 at = list->Selection;
  // Moves stop at both ends and do not wrap round. The same test covers a selection beyond the
  // options and an empty list.
  if (at >= control->Count || (up && at == 0) || (!up && at + 1u >= control->Count)) {
    return;
  }
  const UINT16 other = static_cast<UINT16>(up ? at - 1 : at + 1);
  const POPUP_SEL_OPTION swap = control->Options[at];
  control->Options[at] = control->Options[other];
  control->Options[other] = swap;
  RefillListBox(control);
  // Set after the refill, so the highlight follows the moved option and a second '+' or '-' moves
  // it further.
  list->Selection = other;
}

static EFI_STATUS OpenOrderList(POPUP_SEL_CONTROL *control) {
  const UINT16 remembered = control->RememberedRow;
  // Reopens on the row that was selected last, or on the first one if the options have become
  // fewer.
  control->Current = remembered < control->Count ? remembered : 0;
  // Drawn once its rows are the options in their order.
  if (CreatePopupSelListBox(control, OnOrderListClosed) == nullptr) {
    return EFI_SUCCESS;
  }
  // The box was set up from the question itself, so its rows may still be in the form's order;
  // without this they would not match the option positions that MoveSelected swaps.
  RefillListBox(control);
  UINTN widest = 0;
  for (UINT16 i = 0; i < control->Count; i++) {
    const UINTN cells = GetHiiStringColumns(control->HiiHandle, control->Options[i].TextId);
    widest = cells > widest ? cells : widest;
  }
  CONTROL *box = &control->ListBox->Popup.Control;
  // The box is only ever widened here: a longest text of 30 cells needs 35, and a box already that
  // wide is left alone.
  if (box->Width < widest + 5) {
    ControlMethods(box)->SetDimensions(box, static_cast<UINT16>(widest + 5), box->Height);
  }
  control->ListBox->Selection = control->Current;
  OBJECT *list = &box->Object;
  return list->Methods->Draw(list);
}

static EFI_STATUS OrderedHandleAction(OBJECT *object, ACTION_DATA *action) {
  POPUP_SEL_CONTROL *control = reinterpret_cast<POPUP_SEL_CONTROL *>(object);
  CONTROL *c = &control->Control;
  if (action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // While the list box is open, the timer does not refresh the value beneath it.
  if (action->Source == ACTION_SOURCE_TIMER && control->ListBox == nullptr) {
    return ValueControlTick(c, &control->RefreshCountdown);
  }
  if ((c->ControlInfo.Flags & CONTROL_FLAG_READ_ONLY) != 0 || !c->HasFocus) {
    return EFI_UNSUPPORTED;
  }
  const ENGINE_ACTION_CODE code = ControlActionOf(c, action);
  if (control->ListBox == nullptr) {
    return code == ENGINE_ACTION_SELECT ? OpenOrderList(control) : EFI_UNSUPPORTED;
  }
  LIST_BOX *list = control->ListBox;
  EFI_STATUS status = EFI_SUCCESS;
  ENGINE_ACTION_CODE listCode = code;
  if (action->Source == ACTION_SOURCE_POINTER) {
    const POINTER_EVENT_RECORD &p = action->Event.Pointer;
    const CONTROL *box = &list->Popup.Control;
    listCode = MapClickToAction(&p);
    // The screen row of the selected option, with one row for the box's top edge: top 5, selection
    // 4 and first shown 2 give row 8.
    const UINT32 selectedRow = static_cast<UINT32>(box->Top + list->Selection - list->FirstShown + 1);
    if (listCode == ENGINE_ACTION_DRAG) {
      // A drag has to start on the selected row, and that first event moves nothing. Each later
      // one moves the option a single place towards the pointer, so a long drag needs several
      // events to catch up.
      if (control->Dragging) {
        listCode = p.Row < selectedRow ? ENGINE_ACTION_INCREMENT
                   : p.Row > selectedRow ? ENGINE_ACTION_DECREMENT
                                         : ENGINE_ACTION_NONE;
      } else {
        control->Dragging = p.Row == selectedRow ? 1 : 0;
        listCode = ENGINE_ACTION_NONE;
      }
    } else {
      // Any other pointer event ends the drag, so the next one must begin on the selected row
      // again.
      control->Dragging = 0;
    }
  }
  if (listCode == ENGINE_ACTION_INCREMENT || listCode == ENGINE_ACTION_DECREMENT) {
    // '+' means up, towards the front of the order.
    MoveSelected(control, listCode == ENGINE_ACTION_INCREMENT);
  } else if (action->Source == ACTION_SOURCE_KEY) {
    // Keys that don't move an option are left to the box, including those that close it. Other
    // pointer events are not passed on.
    OBJECT *box = &list->Popup.Control.Object;
    status = box->Methods->HandleAction(box, action);
  }
  // Saved before the box may be destroyed below, since the selection belongs to it.
  control->RememberedRow = list->Selection;
  if (control->ListBoxClosed) {
    // The box goes before the order is written, because writing can run the form's callback. The
    // order itself is in the control's options and survives the box.
    ClosePopupSelListBox(control);
    control->Dragging = 0;
    WriteOrderedList(control);
  }
  return status;
}

static EFI_STATUS OrderedHeight(CONTROL *c, VOID *frame, UINT16 *height) {
  POPUP_SEL_CONTROL *control = reinterpret_cast<POPUP_SEL_CONTROL *>(c);
  UINT16 lines = 0;
  EFI_STATUS status = PromptColumnHeight(c, control->ValueColumn, frame, &lines);
  if (EFI_ERROR(status)) {
    return status;
  }
  *height = lines > control->Count ? lines : control->Count;
  return EFI_SUCCESS;
}

// These wrappers pass on to the popup selection's table when called, so the two tables can be
// initialised in either order.
static EFI_STATUS OrderedSetFocus(CONTROL *control, BOOLEAN focus) { return gPopupSelMethods.SetFocus(control, focus); }
static EFI_STATUS OrderedSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gPopupSelMethods.SetCallback(object, container, callback, cookie);
}
static EFI_STATUS OrderedSetPosition(CONTROL *control, UINT16 left, UINT16 top) {
  return gPopupSelMethods.SetPosition(control, left, top);
}
static EFI_STATUS OrderedSetDimensions(CONTROL *control, UINT16 width, UINT16 height) {
  return gPopupSelMethods.SetDimensions(control, width, height);
}
static EFI_STATUS OrderedSetAttributes(CONTROL *control, UINT8 foreground, UINT8 background) {
  return gPopupSelMethods.SetAttributes(control, foreground, background);
}

CONTROL_METHODS gOrderedListMethods = {
    {OrderedCreate, OrderedDestroy, OrderedInitialize, OrderedDraw, OrderedHandleAction, OrderedSetCallback},
    OrderedSetFocus, OrderedSetPosition, OrderedSetDimensions, OrderedSetAttributes, OrderedHeight,
};
