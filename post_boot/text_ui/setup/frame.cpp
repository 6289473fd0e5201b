// The frame: one rectangle of a text setup page holding controls, with the
// window of controls that fits, focus movement and the scroll column.
#include <cstring>

#include "control_checks.h"
#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "question_controls.h"
#include "text_setup.h"

// Set to the frame that is being given a control, and cleared when that frame is destroyed.
FRAME *gCurrentFrame;

// The rows left for controls, less two for a border: a bordered frame of height 20 has 18. A frame
// no taller than its border gives 0, where a plain subtraction would wrap.
static UINT16 ControlAreaHeight(const FRAME *frame) {
  const UINT16 inset = frame->Layout.Bordered != 0 ? 2 : 0;
  return frame->Layout.Height > inset ? static_cast<UINT16>(frame->Layout.Height - inset) : 0;
}

UINT16 FrameControlWidth(VOID *object) {
  const FRAME *frame = static_cast<const FRAME *>(object);
  if (frame == nullptr) {
    return 0;
  }
  // Two columns are set aside besides the left margin. With a margin of 2, a frame 65 columns wide
  // leaves 61 for the control; a frame that is too narrow still gives 1.
  const UINT32 room = static_cast<UINT32>(gControlLeftMargin) + 2;
  return frame->Layout.Width > room ? static_cast<UINT16>(frame->Layout.Width - room) : 1;
}

static EFI_STATUS FrameCreate(OBJECT **object) {
  EFI_STATUS status = CreateObjectOf(object, sizeof(FRAME), &gObjectMethods, &gFrameMethods);
  if (!EFI_ERROR(status)) {
    // An index of 0 would mean that the first control has the focus, so the empty state needs its
    // own value.
    reinterpret_cast<FRAME *>(*object)->CurrentControl = NO_CURRENT_CONTROL;
  }
  return status;
}

// The frame owns its controls and destroys them with it. The count goes to 0 along with the
// arrays, so no loop can index the freed storage.
static EFI_STATUS FrameDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  FRAME *frame = reinterpret_cast<FRAME *>(object);
  for (UINT32 i = 0; i < frame->ControlCount; i++) {
    CONTROL *control = frame->Controls[i];
    if (control != nullptr) {
      control->Object.Methods->Destroy(&control->Object, TRUE);
    }
  }
  FreePoolAndClear(&frame->Controls);
  FreePoolAndClear(&frame->Positions);
  FreePoolAndClear(&frame->BlankLine);
  frame->ControlCount = 0;
  // Cleared before the base Destroy, which may free the record.
  if (gCurrentFrame == frame) {
    gCurrentFrame = nullptr;
  }
  return gObjectMethods.Destroy(object, freeRecord);
}

static EFI_STATUS FrameInitialize(OBJECT *object, VOID *data) {
  const FRAME_LAYOUT *layout = static_cast<const FRAME_LAYOUT *>(data);
  if (layout == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FRAME *frame = reinterpret_cast<FRAME *>(object);
  frame->Layout = *layout;
  frame->FirstShown = 0;
  frame->CurrentControl = NO_CURRENT_CONTROL;
  // PageId has to be set before Initialize. A frame without one gets no blank line, and FrameDraw
  // then skips clearing its background.
  if (frame->PageId != 0) {
    FreePoolAndClear(&frame->BlankLine);
    // One character more than the width; the zeroed pool supplies the terminator. A line left from
    // an earlier Initialize is freed first.
    frame->BlankLine = static_cast<CHAR16 *>(AllocZeroedPool((layout->Width + 1u) * sizeof(CHAR16)));
    if (frame->BlankLine == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    for (UINT32 i = 0; i < layout->Width; i++) {
      frame->BlankLine[i] = u' ';
    }
  }
  return EFI_SUCCESS;
}

// Evaluated anew on each call, so a control may appear or vanish between two draws when another
// value changes.
static UINT8 ConditionOf(const CONTROL *control) { return EvaluateControlCondition(&control->ControlInfo); }

// Shown or greyed: the control takes a row of the window.
static BOOLEAN TakesRow(const CONTROL *control) {
  const UINT8 condition = ConditionOf(control);
  return condition == COND_SHOWN || condition == COND_GRAYED_OUT;
}

// Falls back to 1 when the control has no height method, when the method fails, or when it reports
// 0. A control that takes a row therefore uses up space, which the window sums rely on.
static UINT16 HeightOf(FRAME *frame, CONTROL *control) {
  UINT16 height = 1;
  const CONTROL_METHODS *methods = ControlMethods(control);
  if (methods->GetControlHeight == nullptr || EFI_ERROR(methods->GetControlHeight(control, frame, &height)) ||
      height == 0) {
    height = 1;
  }
  return height;
}

// The last control of the window that starts at FirstShown.
static VOID ComputeLastShown(FRAME *frame) {
  // Adds up heights from FirstShown until the next control would not fit. With 10 rows and three
  // controls of height 4, the first two use 8 and the third would need 12, so LastShown is the
  // second. Hidden controls in a main frame are passed over and do not move LastShown.
  const UINT16 rows = ControlAreaHeight(frame);
  UINT32 used = 0;
  frame->LastShown = frame->FirstShown;
  for (UINT32 i = frame->FirstShown; i < frame->ControlCount; i++) {
    CONTROL *control = frame->Controls[i];
    if (control == nullptr || (frame->Layout.Kind == FRAME_KIND_MAIN && !TakesRow(control))) {
      continue;
    }
    const UINT16 height = frame->Layout.Kind == FRAME_KIND_MAIN ? HeightOf(frame, control) : control->Height;
    // The test for used != 0 lets a control taller than the whole area be shown alone, where the
    // window would otherwise stay empty.
    if (used + height > rows && used != 0) {
      break;
    }
    used += height;
    frame->LastShown = i;
  }
}

// Makes room for one more element but leaves the count to the caller. If the second of two arrays
// cannot grow, the first merely has a spare slot, because the count has not changed.
static EFI_STATUS GrowArray(VOID **array, UINT32 count, UINTN elementSize) {
  VOID *grown = ReallocBuffer(*array, count * elementSize, (count + 1u) * elementSize);
  if (grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *array = grown;
  return EFI_SUCCESS;
}

// Looks up the control type, grows the arrays, and creates and initialises the control. Only then
// is it stored and counted, so a control that fails on the way is not seen by the rest of the
// frame.
static EFI_STATUS FrameAddControl(FRAME *frame, CONTROL_INFO *info) {
  if (frame == nullptr || info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  gCurrentFrame = frame;
  const UINT64 type = info->Type & CONTROL_TYPE_MASK;
  const CONTROL_TYPE_MAP_ROW *row = gControlTypeMap;
  // The map ends with a row whose type is 0, which is also how an unknown type is recognised
  // below.
  while (row->ControlType != 0 && row->ControlType != type) {
    row++;
  }
  if (row->ControlType == 0) {
    if (type == CONTROL_TYPE_NONE) {
      frame->SkippedCount++;
    }
    return EFI_UNSUPPORTED;
  }
  // The room is made before the control exists, so that storing it later cannot fail.
  if (EFI_ERROR(GrowArray(reinterpret_cast<VOID **>(&frame->Controls), frame->ControlCount, sizeof(CONTROL *))) ||
      EFI_ERROR(GrowArray(reinterpret_cast<VOID **>(&frame->Positions), frame->ControlCount,
                          sizeof(CONTROL_POSITION)))) {
    return EFI_OUT_OF_RESOURCES;
  }
  OBJECT *object = nullptr;
  EFI_STATUS status = row->Methods->Create(&object);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (row->WantsCallback != 0) {
    // The callback is in place before Initialize runs, with this frame as its container.
    object->Methods->SetCallback(object, frame, row->Callback, row->Cookie);
  }
  CONTROL *control = reinterpret_cast<CONTROL *>(object);
  const CONTROL_METHODS *methods = ControlMethods(control);
  const UINT16 inset = frame->Layout.Bordered != 0 ? 1 : 0;
  // Menu tabs take the full width of their frame; other controls lose the margins.
  const UINT16 width = frame->Layout.Kind == FRAME_KIND_MENU ? frame->Layout.Width : FrameControlWidth(frame);
  // The size is known before Initialize, which lays the value column out.
  methods->SetDimensions(control, width, 1);
  control->FrameStyle = frame->Layout.Kind;
  status = object->Methods->Initialize(object, info);
  if (EFI_ERROR(status)) {
    // A control that cannot show its question is not kept.
    object->Methods->Destroy(object, TRUE);
    return status;
  }
  // Set again, so the control starts with this size whatever Initialize did to it. FrameDraw later
  // gives the controls of a main frame their real height.
  methods->SetDimensions(control, width, 1);
  const UINT32 index = frame->ControlCount;
  frame->Controls[index] = control;
  frame->ControlCount++;
  const UINT16 left = static_cast<UINT16>(frame->Layout.Left + inset + gControlLeftMargin);
  // A provisional row that counts one row per control. In a main frame, FrameDraw places the
  // visible controls again by their real heights.
  const UINT16 top = static_cast<UINT16>(frame->Layout.Top + inset + index);
  methods->SetPosition(control, frame->Layout.Kind == FRAME_KIND_MENU ? frame->Layout.Left : left, top);
  // Read back from the control, so the record holds the position the control actually has after
  // SetPosition.
  frame->Positions[index].Top = control->Top;
  frame->Positions[index].Left = control->Left;
  ComputeLastShown(frame);
  return EFI_SUCCESS;
}

static BOOLEAN TakeFocus(CONTROL *control) {
  return control != nullptr && !EFI_ERROR(ControlMethods(control)->SetFocus(control, TRUE));
}

static VOID DropFocus(FRAME *frame) {
  if (frame->CurrentControl < frame->ControlCount) {
    CONTROL *control = frame->Controls[frame->CurrentControl];
    if (control != nullptr) {
      (void)ControlMethods(control)->SetFocus(control, FALSE);
    }
  }
  // Cleared even when the index was out of range or the slot was empty.
  frame->CurrentControl = NO_CURRENT_CONTROL;
}

// Moves the focus to `index`; FALSE (focus unchanged) when it refuses.
static BOOLEAN FocusControl(FRAME *frame, UINT32 index) {
  if (index >= frame->ControlCount || frame->Controls[index] == nullptr) {
    return FALSE;
  }
  // The old control gives up the focus before the new one is asked, so two controls do not hold it
  // at once. If the new one refuses, the old one gets it back and CurrentControl stays as it was.
  const UINT32 previous = frame->CurrentControl;
  if (previous < frame->ControlCount && previous != index && frame->Controls[previous] != nullptr) {
    (void)ControlMethods(frame->Controls[previous])->SetFocus(frame->Controls[previous], FALSE);
  }
  if (!TakeFocus(frame->Controls[index])) {
    if (previous < frame->ControlCount && previous != index && frame->Controls[previous] != nullptr) {
      (void)ControlMethods(frame->Controls[previous])->SetFocus(frame->Controls[previous], TRUE);
    }
    return FALSE;
  }
  frame->CurrentControl = index;
  return TRUE;
}

// Tries the controls from the top until one accepts. If all refuse, CurrentControl stays at
// NO_CURRENT_CONTROL. The window starts at 0 even if the focused control lies below it; FrameDraw
// scrolls to it later.
VOID FrameSelectFirstControl(FRAME *frame) {
  if (frame == nullptr) {
    return;
  }
  DropFocus(frame);
  frame->FirstShown = 0;
  for (UINT32 i = 0; i < frame->ControlCount; i++) {
    if (FocusControl(frame, i)) {
      break;
    }
  }
  ComputeLastShown(frame);
}

VOID FrameSelectQuestion(FRAME *frame, UINT16 questionId) {
  if (frame == nullptr || questionId == 0) {
    return;
  }
  for (UINT32 i = 0; i < frame->ControlCount; i++) {
    CONTROL *control = frame->Controls[i];
    // The focus test is part of the condition, so if a control with this question id refuses, a
    // later one with the same id is still tried.
    if (control != nullptr && control->ControlInfo.QuestionId == questionId && FocusControl(frame, i)) {
      // Puts the question on the top row. FrameDraw sets this back to 0 when all controls fit
      // without scrolling.
      frame->FirstShown = i;
      ComputeLastShown(frame);
      return;
    }
  }
}

BOOLEAN FrameHasActiveControl(const FRAME *frame) {
  for (UINT32 i = 0; frame != nullptr && i < frame->ControlCount; i++) {
    if (frame->Controls[i] != nullptr && frame->Controls[i]->Active != 0) {
      return TRUE;
    }
  }
  return FALSE;
}

static UINT8 FrameAttribute(const FRAME *frame) {
  // The two are simply ORed, so Background must already be in its place in the attribute byte.
  return static_cast<UINT8>(frame->Layout.Foreground | frame->Layout.Background);
}

static VOID DrawScrollColumn(FRAME *frame, UINT32 shownControls, UINT32 rowsOfControls) {
  // The column just to the right of the frame, so nothing is drawn when the frame reaches the
  // screen edge.
  const UINTN column = frame->Layout.Left + frame->Layout.Width;
  const UINT16 rows = frame->Layout.Height;
  if (column >= ScreenColumnsInUse() || rows == 0) {
    return;
  }
  CHAR16 cell[2] = {u' ', 0};
  for (UINT16 r = 0; r < rows; r++) {
    UINT8 attribute = FrameAttribute(frame);
    if (frame->Scrolling != 0) {
      attribute = 0x71;
      if (r == 0) {
        cell[0] = u'\u25B2';
      } else if (r + 1 == rows) {
        cell[0] = u'\u25BC';
      } else {
        // The thumb covers the rows in proportion to the controls shown.
        const UINT32 track = rows > 2 ? rows - 2u : 1u;
        const UINT32 total = frame->ControlCount != 0 ? frame->ControlCount : 1;
        // Measured in controls, not rows. In a frame of 20 rows the track has 18; with 36
        // controls, 12 of them shown from index 18 on, the thumb starts at 18 * 18 / 36 = 9 and is
        // 12 * 18 / 36 = 6 long.
        const UINT32 thumbStart = frame->FirstShown * track / total;
        UINT32 thumbLength = shownControls * track / total;
        // A long list can round the length down to 0, which would make the thumb vanish.
        if (thumbLength == 0) thumbLength = 1;
        const UINT32 at = r - 1u;
        cell[0] = at >= thumbStart && at < thumbStart + thumbLength ? u'\u2588' : u'\u2591';
      }
    } else {
      // Without scrolling the column is painted blank in the frame's colours, which also wipes a
      // scroll bar left from an earlier draw.
      cell[0] = u' ';
    }
    DrawString(column, frame->Layout.Top + r, cell, attribute);
  }
  (void)rowsOfControls;
}

// Measures the controls, moves the window so that the focus is inside it, places the visible
// controls and then draws them. The order matters: placing uses the heights stored while
// measuring, and drawing uses the positions set while placing.
static EFI_STATUS FrameDraw(OBJECT *object) {
  FRAME *frame = reinterpret_cast<FRAME *>(object);
  if (frame->Layout.Visible == 0 || frame->ControlCount == 0) {
    return EFI_UNSUPPORTED;
  }
  if (frame->CurrentControl < frame->ControlCount) {
    CONTROL *current = frame->Controls[frame->CurrentControl];
    // While a control is active it alone is drawn, and the rest of the frame stays on the screen
    // as it was.
    if (current != nullptr && current->Active != 0) {
      return current->Object.Methods->Draw(&current->Object);
    }
    // A control whose condition no longer lets it be used gives up the focus.
    if (current == nullptr || ConditionOf(current) != COND_SHOWN) {
      DropFocus(frame);
    }
  }
  const UINT8 attribute = FrameAttribute(frame);
  for (UINT16 r = 0; r < frame->Layout.Height && frame->BlankLine != nullptr; r++) {
    DrawString(frame->Layout.Left, frame->Layout.Top + r, frame->BlankLine, attribute);
  }
  const BOOLEAN main = frame->Layout.Kind == FRAME_KIND_MAIN;
  const UINT16 inset = frame->Layout.Bordered != 0 ? 1 : 0;
  const UINT16 rows = ControlAreaHeight(frame);
  UINT32 totalRows = 0;
  if (main) {
    for (UINT32 i = 0; i < frame->ControlCount; i++) {
      CONTROL *control = frame->Controls[i];
      if (control == nullptr || !TakesRow(control)) {
        continue;
      }
      const UINT16 height = HeightOf(frame, control);
      // Stores the height in the control, where the placing loop below reads it.
      ControlMethods(control)->SetDimensions(control, FrameControlWidth(frame), height);
      totalRows += height;
    }
    frame->Scrolling = totalRows > rows ? 1 : 0;
    // When everything fits, an old scroll position would leave empty rows at the bottom.
    if (frame->Scrolling == 0) {
      frame->FirstShown = 0;
    }
    // Keep the focused control inside the window.
    if (frame->CurrentControl < frame->ControlCount && frame->CurrentControl < frame->FirstShown) {
      frame->FirstShown = frame->CurrentControl;
    }
    ComputeLastShown(frame);
    // Scrolls down one control at a time until the focus is inside. With 10 rows, controls of one
    // row each and the focus on index 12, FirstShown goes from 0 to 3 and LastShown becomes 12.
    // The last condition stops the loop once the focused control is the first one.
    while (frame->CurrentControl < frame->ControlCount && frame->CurrentControl > frame->LastShown &&
           frame->FirstShown < frame->CurrentControl) {
      frame->FirstShown++;
      ComputeLastShown(frame);
    }
  }
  // Place the window's controls on consecutive rows.
  UINT32 used = 0;
  UINT32 shown = 0;
  for (UINT32 i = frame->FirstShown; main && i < frame->ControlCount; i++) {
    CONTROL *control = frame->Controls[i];
    if (control == nullptr || !TakesRow(control)) {
      continue;
    }
    // The same rule as in ComputeLastShown, including the exception for a single control that is
    // too tall.
    if (used + control->Height > rows && used != 0) {
      break;
    }
    ControlMethods(control)->SetPosition(control,
                                         static_cast<UINT16>(frame->Layout.Left + inset + gControlLeftMargin),
                                         static_cast<UINT16>(frame->Layout.Top + inset + used));
    used += control->Height;
    frame->LastShown = i;
    shown++;
  }
  // Reached when nothing had the focus yet or when it was dropped above. The first visible control
  // that accepts gets it before drawing, so it is drawn as focused.
  if (main && frame->CurrentControl == NO_CURRENT_CONTROL) {
    for (UINT32 i = frame->FirstShown; i <= frame->LastShown && i < frame->ControlCount; i++) {
      if (FocusControl(frame, i)) {
        break;
      }
    }
  }
  // Frames of other kinds have no window, so their controls are drawn from index 0 to the end.
  for (UINT32 i = main ? frame->FirstShown : 0; i < frame->ControlCount; i++) {
    if (main && i > frame->LastShown) {
      break;
    }
    CONTROL *control = frame->Controls[i];
    if (control == nullptr || (main && !TakesRow(control))) {
      continue;
    }
    (void)control->Object.Methods->Draw(&control->Object);
  }
  if (main) {
    DrawScrollColumn(frame, shown, totalRows);
  }
  // The end row is inclusive, hence the minus one; a height of 0 must not wrap.
  MarkScreenRowsDirty(frame->Layout.Top, frame->Layout.Top + (frame->Layout.Height != 0 ? frame->Layout.Height - 1u : 0u));
  return EFI_SUCCESS;
}

// The next control after (or before) `from` that is shown and takes the
// focus, wrapping around; NO_CURRENT_CONTROL when none does.
static UINT32 NextFocusable(FRAME *frame, UINT32 from, BOOLEAN down) {
  const UINT32 count = frame->ControlCount;
  for (UINT32 step = 1; step <= count; step++) {
    // With no current control the start is chosen so that the first step lands on index 0 going
    // down and on the last index going up.
    const UINT32 start = from < count ? from : (down ? count - 1 : 0);
    // The sum wraps at both ends: with 5 controls, down from 4 gives 0 and up from 0 gives 4. The
    // last step comes back to the start, so a lone usable control is found again.
    const UINT32 i = down ? (start + step) % count : (start + count - (step % count)) % count;
    CONTROL *control = frame->Controls[i];
    // Greyed controls are passed over here, although they take a row. FocusControl has already set
    // CurrentControl when the index is returned.
    if (control != nullptr && ConditionOf(control) == COND_SHOWN && FocusControl(frame, i)) {
      return i;
    }
  }
  return NO_CURRENT_CONTROL;
}

// Moves the window by one screenful, then gives the focus to the first usable control in it. If
// none accepts, the focus stays where it was.
static VOID PageWindow(FRAME *frame, BOOLEAN down) {
  const UINT16 rows = ControlAreaHeight(frame);
  if (down) {
    // At the end of the list the window does not move.
    UINT32 first = frame->LastShown + 1 < frame->ControlCount ? frame->LastShown + 1 : frame->FirstShown;
    frame->FirstShown = first;
  } else {
    UINT32 used = 0;
    UINT32 first = frame->FirstShown;
    while (first > 0) {
      CONTROL *control = frame->Controls[first - 1];
      // A hidden control counts as height 0 and is stepped over. With 10 rows and controls of one
      // row each, a window starting at 15 moves back to 5.
      const UINT16 height = control != nullptr && TakesRow(control) ? HeightOf(frame, control) : 0;
      // At least one control is stepped over even if it is too tall, so each call moves the window
      // up unless it is already at 0.
      if (used + height > rows && used != 0) break;
      used += height;
      first--;
    }
    frame->FirstShown = first;
  }
  ComputeLastShown(frame);
  for (UINT32 i = frame->FirstShown; i <= frame->LastShown && i < frame->ControlCount; i++) {
    if (frame->Controls[i] != nullptr && ConditionOf(frame->Controls[i]) == COND_SHOWN && FocusControl(frame, i)) {
      break;
    }
  }
}

// A return of EFI_UNSUPPORTED passes the action on, so the application can still match it against
// its hotkeys and hotclicks.
static EFI_STATUS FrameHandleAction(OBJECT *object, ACTION_DATA *action) {
  FRAME *frame = reinterpret_cast<FRAME *>(object);
  if (frame->ControlCount == 0 || action == nullptr || action->Source == ACTION_SOURCE_NONE) {
    return EFI_UNSUPPORTED;
  }
  const BOOLEAN main = frame->Layout.Kind == FRAME_KIND_MAIN;
  if (action->Source == ACTION_SOURCE_TIMER) {
    BOOLEAN taken = FALSE;
    // A timer tick goes to all controls and does not stop at the first one that takes it.
    for (UINT32 i = 0; i < frame->ControlCount; i++) {
      CONTROL *control = frame->Controls[i];
      if (control != nullptr && !EFI_ERROR(control->Object.Methods->HandleAction(&control->Object, action))) {
        taken = TRUE;
      }
    }
    return taken ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  if (!main) {
    // The menu tabs and the memos: every control sees the action.
    for (UINT32 i = 0; i < frame->ControlCount; i++) {
      CONTROL *control = frame->Controls[i];
      if (control != nullptr && control->Object.Methods->HandleAction(&control->Object, action) == EFI_SUCCESS) {
        return EFI_SUCCESS;
      }
    }
    return EFI_UNSUPPORTED;
  }
  if (frame->CurrentControl < frame->ControlCount) {
    CONTROL *current = frame->Controls[frame->CurrentControl];
    // The focused control comes first, so it can use a key that would otherwise move the focus or
    // scroll.
    if (current != nullptr && current->Object.Methods->HandleAction(&current->Object, action) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  } else if (action->Source == ACTION_SOURCE_POINTER) {
    for (UINT32 i = frame->FirstShown; i <= frame->LastShown && i < frame->ControlCount; i++) {
      CONTROL *control = frame->Controls[i];
      if (control != nullptr && control->Object.Methods->HandleAction(&control->Object, action) == EFI_SUCCESS) {
        return EFI_SUCCESS;
      }
    }
  }
  if (action->Source != ACTION_SOURCE_KEY) {
    return EFI_UNSUPPORTED;
  }
  const ENGINE_ACTION_CODE code = MapKeyToAction(&action->Event.Key);
  // Setup hotkeys are tested as well as mapped keys, because they are handled by the application
  // after this frame. Returning EFI_SUCCESS with the action cleared keeps such a key from reaching
  // it while the values are inconsistent.
  if ((code != ENGINE_ACTION_NONE || IsSetupHotkey(&action->Event.Key)) && CheckInconsistentIf(frame->PageId)) {
    // The page's inconsistent-if message was shown; the key is dropped.
    action->Methods->ClearAction(action);
    return EFI_SUCCESS;
  }
  switch (code) {
    case ENGINE_ACTION_UP:
    case ENGINE_ACTION_DOWN: {
      const UINT32 next = NextFocusable(frame, frame->CurrentControl, code == ENGINE_ACTION_DOWN);
      if (next != NO_CURRENT_CONTROL) {
        // Covers a move up past the top of the window and a wrap from the last control to the
        // first. The loop below handles the other direction.
        if (next < frame->FirstShown) {
          frame->FirstShown = next;
        }
        ComputeLastShown(frame);
        while (next > frame->LastShown && frame->FirstShown < next) {
          frame->FirstShown++;
          ComputeLastShown(frame);
        }
      }
      break;
    }
    case ENGINE_ACTION_PAGE_UP:
    case ENGINE_ACTION_PAGE_DOWN:
      PageWindow(frame, code == ENGINE_ACTION_PAGE_DOWN);
      break;
    case ENGINE_ACTION_HOME:
      // Ends because PageWindow lowers FirstShown by at least one on each call.
      while (frame->FirstShown > 0) {
        PageWindow(frame, FALSE);
      }
      break;
    case ENGINE_ACTION_END: {
      // Bounds the loop to one turn per control, whatever the window does.
      UINT32 guard = frame->ControlCount;
      while (frame->LastShown + 1 < frame->ControlCount && guard-- > 0) {
        PageWindow(frame, TRUE);
      }
      break;
    }
    default:
      // The action is not cleared here, so it stays available to the application.
      return EFI_UNSUPPORTED;
  }
  // Cleared so that the run loop does not offer the key to the application as well.
  action->Methods->ClearAction(action);
  return EFI_SUCCESS;
}

// Adds the text block of a frame without going through the control type map. The other memo
// function addresses control 0, so the memo has to be the first control of its frame.
EFI_STATUS FrameAddMemo(FRAME *frame, UINT8 justification) {
  const UINT16 inset = frame->Layout.Bordered != 0 ? 1 : 0;
  // A subtitle op-code whose prompt the page sets before each draw.
  const UINT8 subtitle[6] = {0x02, 0x06, 0, 0, 0, 0};
  // The op-code is copied into the frame because the control info keeps its address, and a local
  // array would be gone after the return.
  memcpy(frame->MemoOpCode, subtitle, sizeof(subtitle));
  CONTROL_INFO info{};
  info.HiiHandle = SETUP_HII_HANDLE_SELF;
  info.Type = CONTROL_TYPE_MEMO;
  info.Flags = CONTROL_FLAG_PARSED;
  info.PageNumber = frame->PageId;
  info.Statement = reinterpret_cast<UINT64>(frame->MemoOpCode);
  if (EFI_ERROR(GrowArray(reinterpret_cast<VOID **>(&frame->Controls), frame->ControlCount, sizeof(CONTROL *))) ||
      EFI_ERROR(GrowArray(reinterpret_cast<VOID **>(&frame->Positions), frame->ControlCount,
                          sizeof(CONTROL_POSITION)))) {
    return EFI_OUT_OF_RESOURCES;
  }
  OBJECT *object = nullptr;
  EFI_STATUS status = gMemoMethods.Create(&object);
  if (EFI_ERROR(status)) {
    return status;
  }
  MEMO *memo = reinterpret_cast<MEMO *>(object);
  status = object->Methods->Initialize(object, &info);
  const UINT16 trim = frame->Layout.Kind == FRAME_KIND_HELP ? 1 : 0;
  // A help frame gives up one more column. With a border and a width of 32, that leaves 32 - 2 - 1
  // = 29. A frame that is too narrow gets 1.
  const UINT16 width = static_cast<UINT16>(frame->Layout.Width > 2 * inset + trim ? frame->Layout.Width - 2 * inset - trim : 1);
  const UINT16 height = static_cast<UINT16>(frame->Layout.Height > 2 * inset ? frame->Layout.Height - 2 * inset : 1);
  if (!EFI_ERROR(status)) {
    status = gMemoMethods.SetDimensions(&memo->Control, width, height);
  }
  // Catches a failure of either Initialize or SetDimensions. The memo is not in the array yet, so
  // it has to be destroyed here.
  if (EFI_ERROR(status)) {
    object->Methods->Destroy(object, TRUE);
    return status;
  }
  memo->Control.FrameStyle = frame->Layout.Kind;
  gMemoMethods.SetJustify(memo, justification);
  gMemoMethods.SetPosition(&memo->Control, static_cast<UINT16>(frame->Layout.Left + inset),
                           static_cast<UINT16>(frame->Layout.Top + inset));
  gMemoMethods.SetAttributes(&memo->Control, frame->Layout.Foreground, frame->Layout.Background);
  const UINT32 index = frame->ControlCount++;
  frame->Controls[index] = &memo->Control;
  frame->Positions[index].Top = memo->Control.Top;
  frame->Positions[index].Left = memo->Control.Left;
  frame->LastShown = index;
  return EFI_SUCCESS;
}

VOID FrameSetMemoText(FRAME *frame, UINT64 hiiHandle, UINT16 stringId) {
  if (frame == nullptr || frame->ControlCount == 0 || frame->Controls[0] == nullptr) {
    return;
  }
  // The prompt's string id follows the two header bytes of the op-code. It is copied bytewise, and
  // a later draw of the memo can pick up the new text.
  memcpy(frame->MemoOpCode + 2, &stringId, sizeof(stringId));
  // A string id has meaning only together with its package list, so the handle is changed along
  // with it.
  frame->Controls[0]->ControlInfo.HiiHandle = hiiHandle;
}

static EFI_STATUS FrameSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gObjectMethods.SetCallback(object, container, callback, cookie);
}

FRAME_METHODS gFrameMethods = {
    {FrameCreate, FrameDestroy, FrameInitialize, FrameDraw, FrameHandleAction, FrameSetCallback},
    FrameAddControl,
};
