// The list box in item mode: a framed menu of HII strings with separators,
// disabled and hidden items, hotkeys, and a scroll bar for long lists.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "popups.h"
#include "question_options.h"
#include "question_services.h"

// Shows a framed, scrollable list and reports the chosen index through the object's callback. It
// is filled either from an item array or from the options of a question, and a null Items pointer
// marks the second, option mode for drawing, selection and keys. Both ways of filling end in
// FinishListBox, which sizes the box and saves the screen once. Key handling changes the selection
// without drawing; the next draw moves the window of shown rows to follow it. Destroying the list
// puts the saved screen back.
static CONTROL *AsControl(LIST_BOX *list) { return &list->Popup.Control; }

static EFI_STATUS ListCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(LIST_BOX), &gPopupMethods, &gListBoxMethods);
}

// Works in two strengths: without `freeRecord` the box is taken down but its strings, arrays and
// record stay allocated. A null object counts as already destroyed.
static EFI_STATUS ListDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  LIST_BOX *list = reinterpret_cast<LIST_BOX *>(object);
  // FALSE keeps the popup code from freeing the record, which is still read below for the saved
  // screen and the owned pointers.
  gPopupMethods.Destroy(object, FALSE);
  RestoreScreenBuffer(list->SavedScreen);
  // Cleared so that a second destroy has no old pointer to restore from, and so that a later
  // FinishListBox saves the screen afresh.
  list->SavedScreen = nullptr;
  if (freeRecord) {
    FreePoolAndClear(&list->Popup.Title);
    FreePoolAndClear(&list->Popup.Legend);
    FreePoolAndClear(&list->OptionIds);
    FreePoolAndClear(&list->Items);
    // Must come last, since `list` points at the same memory as `object`. This clears the local
    // pointer; the caller's own copy is left dangling.
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

// The widest CR/LF-separated line of a text, in cells.
static UINTN WidestLine(const CHAR16 *text) {
  // `line` starts again at each CR or LF while `widest` keeps the maximum, so a CR LF pair simply
  // resets twice. For "ab", CR LF, "abcd" in one-cell characters the result is 4; null or empty
  // text gives 0.
  UINTN widest = 0, line = 0;
  for (const CHAR16 *at = text; at != nullptr && *at != 0; at++) {
    if (*at == u'\r' || *at == u'\n') {
      line = 0;
      continue;
    }
    line += CharCells(*at);
    widest = line > widest ? line : widest;
  }
  return widest;
}

// Loads the title (cut to the screen less 9 cells); the box is at least
// its width + 7 wide. Returns the width.
static UINTN LoadListTitle(LIST_BOX *list, EFI_HII_HANDLE handle, UINT16 titleId, UINTN width) {
  const UINTN columns = ScreenColumnsInUse();
  FreePoolAndClear(&list->Popup.Title);
  if (titleId == 0) {
    return width;
  }
  list->Popup.Title = LoadHiiString(handle, titleId, nullptr);
  UINTN titleCells = StringCells(list->Popup.Title);
  if (list->Popup.Title != nullptr && columns > 9 && titleCells + 3 > columns - 9) {
    list->Popup.Title[CountCharsFittingCells(list->Popup.Title, columns - 9)] = 0;
    titleCells = StringCells(list->Popup.Title);
  }
  return width < titleCells + 7 ? titleCells + 7 : width;
}

// The common finish of both modes: margins, the window of shown items,
// the colours, and the screen under the box saved.
static EFI_STATUS FinishListBox(LIST_BOX *list, UINTN width, UINTN height) {
  CONTROL *control = AsControl(list);
  const UINTN rows = ScreenRowsInUse();
  // Two cells on each side for the frame and a blank; ListDraw relies on this when it starts text
  // at Left + 2 and allows it width - 4 cells.
  width += 4;
  list->Selection = 0;
  list->FirstShown = 0;
  // A long list is cut to the screen and gets one more column for the scroll bar. With 25 rows and
  // 20 items, the height of 22 becomes 15, which leaves 13 item rows, and LastShown is 12. With 5
  // items the height stays 7 and LastShown is 4.
  if (rows > 13 && height > rows - 10) {
    height = rows - 10;
    width += 1;
    list->LastShown = static_cast<UINT16>(rows - 13);
  } else {
    list->LastShown = static_cast<UINT16>(height >= 3 ? height - 3 : 0);
  }
  UINT8 foreground = 0, background = 0;
  GetControlColors(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &foreground, &background);
  control->Foreground = foreground;
  control->Background = background;
  list->Popup.Framed = 1;
  // Saved only when nothing is held yet. Initializing an open list again would otherwise replace
  // the picture under the box with one that contains the box.
  if (list->SavedScreen == nullptr) {
    list->SavedScreen = SaveScreenBuffer();
  }
  return ControlMethods(control)->SetDimensions(control, static_cast<UINT16>(width), static_cast<UINT16>(height));
}

// Item mode. The item array is copied, so the caller keeps ownership of its own. HiddenCount may
// not exceed ItemCount, or the height computed from their difference would wrap around.
static EFI_STATUS ListInitializeFromItems(LIST_BOX *list, LIST_BOX_DATA *data) {
  if (data == nullptr || (data->ItemCount != 0 && data->Items == nullptr) || data->HiddenCount > data->ItemCount) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL *control = AsControl(list);
  const UINTN columns = ScreenColumnsInUse();
  list->Popup.TitleAndLegendLayout = 1;
  if (data->ControlInfo != nullptr) {
    memcpy(&control->ControlInfo, data->ControlInfo, sizeof(CONTROL_INFO));
  }
  // A zero handle in the control info is replaced by all ones, and that value is then used for
  // measuring, the title, the legend and the later draws.
  list->HiiHandle = control->ControlInfo.HiiHandle != 0 ? control->ControlInfo.HiiHandle : ~static_cast<UINT64>(0);
  list->ItemCount = data->ItemCount;
  list->HiddenCount = data->HiddenCount;
  // One row for each item that is not hidden, plus the top and bottom border.
  UINTN height = data->ItemCount - data->HiddenCount + 2;
  FreePoolAndClear(&list->Items);
  if (data->ItemCount != 0) {
    list->Items = static_cast<LIST_BOX_ITEM *>(AllocZeroedPool(data->ItemCount * sizeof(LIST_BOX_ITEM)));
    if (list->Items == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    memcpy(list->Items, data->Items, data->ItemCount * sizeof(LIST_BOX_ITEM));
  }
  UINTN width = 0;
  for (UINT16 i = 0; i < list->ItemCount; i++) {
    // Separators have no string and kinds above LIST_ITEM_DISABLED are passed over, so neither can
    // widen the box.
    if (list->Items[i].Kind <= LIST_ITEM_DISABLED && list->Items[i].StringId != 0) {
      UINTN cells = GetHiiStringColumns(list->HiiHandle, list->Items[i].StringId);
      width = cells > width ? cells : width;
    }
  }
  if (columns > 6 && width > columns - 6) {
    width = columns - 6;
  }
  EFI_HII_HANDLE handle = reinterpret_cast<EFI_HII_HANDLE>(list->HiiHandle);
  width = LoadListTitle(list, handle, data->TitleId, width);
  FreePoolAndClear(&list->Popup.Legend);
  if (data->LegendId != 0) {
    list->Popup.Legend = LoadHiiString(handle, data->LegendId, nullptr);
    // The legend can have several lines, so its widest one counts, with 4 cells added; it can only
    // widen the box, never narrow it.
    UINTN legendCells = WidestLine(list->Popup.Legend) + 4;
    width = legendCells > width ? legendCells : width;
  }
  return FinishListBox(list, width, height);
}

static bool Selectable(const LIST_BOX *list, UINT16 index) {
  if (list->Items == nullptr) {
    return true;  // option mode: every option
  }
  // Separators, which have string id 0, and items of any other kind than normal are stepped over
  // by the arrow keys.
  const LIST_BOX_ITEM &item = list->Items[index];
  return item.StringId != 0 && item.Kind == LIST_ITEM_NORMAL;
}

// Indexes below this count are the ones drawn and reached by the arrows, so hidden items have to
// stand at the end of the array. A hidden item in the middle would be drawn, and a visible one at
// the end lost.
static UINT16 ShownCount(const LIST_BOX *list) { return static_cast<UINT16>(list->ItemCount - list->HiddenCount); }

// One option of option mode, cut to the text width.
static VOID DrawOption(LIST_BOX *list, UINT16 index, UINTN row, UINT8 attribute, UINTN textCells) {
  if (list->OptionIds == nullptr) {
    return;
  }
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(list->HiiHandle), list->OptionIds[index], nullptr);
  if (text != nullptr) {
    // The loaded string is cut in place and freed after drawing, so each draw loads it again from
    // its id.
    text[CountCharsFittingCells(text, textCells)] = 0;
    DrawString(AsControl(list)->Left + 2, row, text, attribute);
    FreePoolAndClear(&text);
  }
}

static EFI_STATUS ListDraw(OBJECT *object) {
  LIST_BOX *list = reinterpret_cast<LIST_BOX *>(object);
  CONTROL *control = AsControl(list);
  // Goes first, because the rows, separators and scroll bar are then drawn over the popup.
  PopupDraw(object);
  const UINTN left = control->Left, top = control->Top, width = control->Width, height = control->Height;
  const UINTN rows = ScreenRowsInUse();
  const UINT8 attribute = ControlAttribute(control);
  const UINT16 shown = ShownCount(list);
  const UINT16 window = static_cast<UINT16>(height >= 2 ? height - 2 : 0);
  // The same limit as in FinishListBox: shown + 2 > rows - 10 means shown > rows - 12. A scrolling
  // list thus has a nonzero `shown`, which the bar below divides by, and a nonzero window.
  list->Scrolls = rows > 12 && shown > rows - 12 && window != 0;
  if (list->Scrolls) {
    // Brings the selection back into view. With 13 rows and 0 to 12 shown, moving to 13 shifts the
    // window by one, to 1 to 13. A jump to 20 of 40 puts item 20 at the top. A wrap to 19 of 20
    // has no full window below it, so it becomes the bottom row of 7 to 19.
    if (list->Selection < list->FirstShown) {
      list->FirstShown = list->Selection;
    } else if (list->Selection > list->LastShown + 1 && list->Selection + window <= shown) {
      list->FirstShown = list->Selection;
    } else if (list->Selection > list->LastShown) {
      list->FirstShown = static_cast<UINT16>(list->Selection - window + 1);
    }
    list->LastShown = static_cast<UINT16>(list->FirstShown + window - 1);
    const CHAR16 up[2] = {0x25B2, 0}, down[2] = {0x25BC, 0}, full[2] = {0x2588, 0}, light[2] = {0x2591, 0};
    DrawString(left + width - 2, top + 1, up, attribute);
    DrawString(left + width - 2, top + height - 2, down, attribute);
    const UINTN bar = window > 2 ? window - 2 : 0;
    for (UINTN i = 0; i < bar; i++) {
      // Scales the window to the bar between the arrows. With 20 items, 13 rows and a bar of 11
      // cells, showing 0 to 12 fills cells 0 to 7, and showing 7 to 19 gives 3 to 11, of which 3
      // to 10 exist.
      UINTN from = list->FirstShown * bar / shown, to = (list->LastShown + 1) * bar / shown;
      DrawString(left + width - 2, top + 2 + i, i >= from && i <= to ? full : light, attribute);
    }
  }
  // The scroll bar costs one cell of text, matching the column FinishListBox added for it.
  const UINTN textCells = width > (list->Scrolls ? 5u : 4u) ? width - (list->Scrolls ? 5 : 4) : 0;
  for (UINT16 index = list->FirstShown; index <= list->LastShown && index < shown; index++) {
    const UINTN row = top + 1 + (index - list->FirstShown);
    if (list->Items == nullptr) {
      DrawOption(list, index, row, index == list->Selection ? 0x0F : attribute, textCells);
      continue;
    }
    const LIST_BOX_ITEM &item = list->Items[index];
    if (item.StringId == 0) {
      // The extra element leaves a terminator after a separator that spans the full width.
      CHAR16 *line = static_cast<CHAR16 *>(AllocZeroedPool((width + 1) * sizeof(CHAR16)));
      if (line != nullptr) {
        line[0] = 0x251C;
        for (UINTN i = 1; i + 1 < width; i++) {
          line[i] = 0x2500;
        }
        line[width - 1] = list->Scrolls ? 0x2500 : 0x2524;
        // Ends the separator before the scroll bar column. In a box 20 wide it covers columns 0 to
        // 17, leaving 18 to the bar and 19 to the border; without scrolling it runs to column 19
        // and joins the right border.
        if (list->Scrolls) {
          line[width - 2] = 0;
        }
        DrawString(left, row, line, 0);
        FreePoolAndClear(&line);
      }
      continue;
    }
    const bool disabled = item.Kind == LIST_ITEM_DISABLED;
    UINT8 itemAttribute = disabled ? static_cast<UINT8>(control->Background | 7) : attribute;
    // A disabled item keeps its own colours even when the selection rests on it.
    if (index == list->Selection && !disabled) {
      itemAttribute = 0x0F;
    }
    CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(list->HiiHandle), item.StringId, nullptr);
    if (text != nullptr) {
      text[CountCharsFittingCells(text, textCells)] = 0;
      DrawString(left + 2, row, text, itemAttribute);
      FreePoolAndClear(&text);
    }
  }
  // The range reaches past the box on both sides; the test keeps the upper bound from wrapping
  // when the box is within two rows of the top.
  MarkScreenRowsDirty(top >= 2 ? top - 2 : 0, top + height + 3);
  return EFI_SUCCESS;
}

// A null index tells the callback that the list was aborted, so callbacks must test the pointer
// before reading it.
static VOID Report(LIST_BOX *list, UINT16 *index) {
  OBJECT *object = &AsControl(list)->Object;
  if (object->Callback != nullptr) {
    object->Callback(object->Container, object, index);
  }
}

// Moves the selection one step at a time in `step` direction, wrapping, to
// the next selectable item. Bounded by the item count, so a list without
// one leaves the selection where it is.
static VOID MoveSelection(LIST_BOX *list, int step) {
  const UINT16 shown = ShownCount(list);
  if (shown == 0) {
    return;
  }
  UINT16 at = list->Selection;
  for (UINT16 tries = 0; tries < shown; tries++) {
    // Wraps at both ends: with 5 shown items, up from 0 gives 4 and down from 4 gives 0. After
    // `shown` steps the search is back at its start.
    at = static_cast<UINT16>(step < 0 ? (at == 0 ? shown - 1 : at - 1) : (at + 1 >= shown ? 0 : at + 1));
    if (Selectable(list, at)) {
      list->Selection = at;
      return;
    }
  }
}

// Once the source is a key, the result is success even if nothing matched, so an open list does
// not pass unknown keys on as unsupported.
static EFI_STATUS ListHandleAction(OBJECT *object, ACTION_DATA *action) {
  LIST_BOX *list = reinterpret_cast<LIST_BOX *>(object);
  if (action == nullptr || action->Source != ACTION_SOURCE_KEY) {
    return EFI_UNSUPPORTED;
  }
  // Static because the callback gets its address, which stays valid after this method returns. It
  // is shared by all list boxes, and the next select or hotkey overwrites it, so a receiver that
  // needs the index later should copy it.
  static UINT16 reported;
  const KEY_DATA_RECORD &key = action->Event.Key;
  // Mapped actions are handled before hotkeys, so an item hotkey on a key that maps to one of
  // these cases is never reached.
  switch (MapKeyToAction(&key)) {
    case ENGINE_ACTION_UP:
      MoveSelection(list, -1);
      return EFI_SUCCESS;
    case ENGINE_ACTION_DOWN:
      MoveSelection(list, 1);
      return EFI_SUCCESS;
    case ENGINE_ACTION_PAGE_UP:
    case ENGINE_ACTION_PAGE_DOWN:
      // Paging moves the selection in option mode only; in item mode the key is accepted without
      // effect. The step is one less than the item rows, so a box 15 high moves by 12. Near an end
      // it stops instead of wrapping: from 15 of 20 options, page down goes to 19.
      if (list->Items == nullptr && list->ItemCount != 0) {
        const UINT16 step = static_cast<UINT16>(AsControl(list)->Height > 3 ? AsControl(list)->Height - 3 : 1);
        if (MapKeyToAction(&key) == ENGINE_ACTION_PAGE_UP) {
          list->Selection = static_cast<UINT16>(list->Selection > step ? list->Selection - step : 0);
        } else {
          const UINT16 last = static_cast<UINT16>(list->ItemCount - 1);
          list->Selection = static_cast<UINT16>(last - list->Selection > step ? list->Selection + step : last);
        }
      }
      return EFI_SUCCESS;
    case ENGINE_ACTION_SELECT:
      reported = list->Selection;
      Report(list, &reported);
      return EFI_SUCCESS;
    case ENGINE_ACTION_ABORT:
      Report(list, nullptr);
      return EFI_SUCCESS;
    default:
      break;
  }
  if (list->Items == nullptr) {
    return EFI_SUCCESS;  // option mode has no hotkeys
  }
  // A hotkey: from the selection on, then from the first item.
  for (UINT16 pass = 0; pass < 2; pass++) {
    // Starts at the selected item itself. If items 2 and 5 share a key and 3 is selected, 5 is
    // found first; if neither lies at or after the selection, the second pass finds the earlier
    // one. It runs to ItemCount, so hidden items answer too.
    for (UINT16 i = pass == 0 ? list->Selection : 0; i < list->ItemCount; i++) {
      const LIST_BOX_ITEM &item = list->Items[i];
      if (item.Kind == LIST_ITEM_DISABLED || item.Kind == LIST_ITEM_INERT) {
        continue;
      }
      if (item.ScanCode == key.ScanCode && item.UnicodeChar == key.UnicodeChar &&
          MatchKeyShiftState(key.ShiftState, item.ShiftPattern)) {
        // A hidden item is reported but not selected, which keeps the selection among the rows
        // that are drawn.
        if (item.Kind != LIST_ITEM_HIDDEN) {
          list->Selection = i;
        }
        reported = i;
        Report(list, &reported);
        return EFI_SUCCESS;
      }
    }
  }
  return EFI_SUCCESS;
}

static EFI_STATUS ListSetFocus(CONTROL *control, BOOLEAN focus) {
  control->HasFocus = focus ? 1 : 0;
  return EFI_SUCCESS;
}

// Option mode: the options of the question, titled by its prompt.
static EFI_STATUS ListInitialize(OBJECT *object, VOID *data) {
  // Comes before the rest because the statement pointer in the control info is read right after
  // it.
  EFI_STATUS status = gPopupMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  LIST_BOX *list = reinterpret_cast<LIST_BOX *>(object);
  CONTROL *control = AsControl(list);
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->ControlInfo.Statement);
  control->ControlInfo.HelpId = GetIfrHelpId(op);
  list->HiddenCount = 0;
  // Leaves Items null, which is what puts drawing, selection and key handling into option mode.
  FreePoolAndClear(&list->Items);
  FreePoolAndClear(&list->OptionIds);
  UINT64 *values = nullptr;
  UINT32 count = 0;
  BOOLEAN interactive = FALSE;
  UINT16 questionId = 0;
  status = GetControlOptions(&control->ControlInfo, &list->HiiHandle, &list->OptionIds, &values, &count, &interactive,
                             &questionId);
  // The list needs only the string ids, so the values are released before the status check,
  // covering success and failure alike.
  FreePoolAndClear(&values);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&list->OptionIds);
    return status;
  }
  list->ItemCount = static_cast<UINT16>(count);
  UINTN width = 0;
  for (UINT16 i = 0; i < list->ItemCount; i++) {
    UINTN cells = GetHiiStringColumns(list->HiiHandle, list->OptionIds[i]);
    width = cells > width ? cells : width;
  }
  const UINTN columns = ScreenColumnsInUse();
  if (columns > 6 && width > columns - 6) {
    width = columns - 6;
  }
  // The prompt is looked up with the control's own handle, while the option strings use the list's
  // handle that was passed to GetControlOptions.
  width = LoadListTitle(list, reinterpret_cast<EFI_HII_HANDLE>(control->ControlInfo.HiiHandle), GetIfrPromptId(op),
                        width);
  return FinishListBox(list, width, list->ItemCount + 2u);
}

// Replaces the shown options (an ordered list reorders them while open).
EFI_STATUS SetListBoxOptions(LIST_BOX *list, const UINT16 *stringIds, UINT16 count) {
  // The copy is complete before the old arrays are freed, so a failed allocation leaves the list
  // as it was, and `stringIds` may even point into the list's own OptionIds. The extra element
  // keeps the request above zero bytes for an empty list.
  UINT16 *copy = static_cast<UINT16 *>(AllocZeroedPool((count + 1u) * sizeof(UINT16)));
  if (copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT16 i = 0; i < count; i++) {
    copy[i] = stringIds[i];
  }
  FreePoolAndClear(&list->OptionIds);
  FreePoolAndClear(&list->Items);
  list->OptionIds = copy;
  list->ItemCount = count;
  list->HiddenCount = 0;
  // Keeps the selection on an existing option: with 4 selected and 3 options left it becomes 2,
  // and with none it becomes 0. The box size is not recomputed here.
  if (list->Selection >= count) {
    list->Selection = count != 0 ? static_cast<UINT16>(count - 1) : 0;
  }
  return EFI_SUCCESS;
}

// Inherited slots call through the base table when they run.
static EFI_STATUS ListSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gPopupMethods.SetCallback(object, container, callback, cookie);
}
static EFI_STATUS ListSetPosition(CONTROL *control, UINT16 left, UINT16 top) {
  return gPopupMethods.SetPosition(control, left, top);
}
static EFI_STATUS ListSetDimensions(CONTROL *control, UINT16 width, UINT16 height) {
  return gPopupMethods.SetDimensions(control, width, height);
}
static EFI_STATUS ListSetAttributes(CONTROL *control, UINT8 foreground, UINT8 background) {
  return gPopupMethods.SetAttributes(control, foreground, background);
}
static EFI_STATUS ListGetControlHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  return gPopupMethods.GetControlHeight(control, frame, height);
}

// The inner braces fill the object slots, then the control slots; the last entry is the list's
// own. Initialize fills the list from a question, and that last entry fills it from an item array.
LIST_BOX_METHODS gListBoxMethods = {{
                                        {ListCreate, ListDestroy, ListInitialize, ListDraw, ListHandleAction,
                                         ListSetCallback},
                                        ListSetFocus,
                                        ListSetPosition,
                                        ListSetDimensions,
                                        ListSetAttributes,
                                        ListGetControlHeight,
                                    },
                                    ListInitializeFromItems};
