// The rules every question control shares: its op-code and refresh
// interval, the action of a key or a click inside it, prompt drawing and
// wrapping, the refresh of a value on timer ticks, and the inherited slots.
#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "question_controls.h"
#include "question_storage.h"

// Supplies the behaviour question controls have in common, working from the CONTROL_INFO inside
// each control. Events are turned into actions by key or by a click inside the control's
// rectangle, while timer ticks go through ValueControlTick, which counts down before it reads
// storage again. Prompt drawing and height measuring both load the string by id and fall back to a
// single space, so a missing prompt still takes a line. This function extracts the refresh
// interval from the control's flags, and 0 there means no refresh.
UINT8 ControlRefreshInterval(const CONTROL_INFO &info) {
  return static_cast<UINT8>((info.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
}

// The statement address is kept as an integer; a zero one comes back as null.
const UINT8 *ControlOpCode(const CONTROL *control) {
  return reinterpret_cast<const UINT8 *>(control->ControlInfo.Statement);
}

BOOLEAN PointerInsideControl(const CONTROL *control, const POINTER_EVENT_RECORD &pointer) {
  // A height not yet set counts as one row. The right and bottom edges are exclusive: Left 10 with
  // Width 5 covers columns 10 to 14.
  const UINT32 rows = control->Height != 0 ? control->Height : 1;
  return pointer.Row >= control->Top && pointer.Row < control->Top + rows && pointer.Column >= control->Left &&
         pointer.Column < static_cast<UINT32>(control->Left + control->Width);
}

ENGINE_ACTION_CODE ControlActionOf(const CONTROL *control, const ACTION_DATA *action) {
  if (action == nullptr) {
    return ENGINE_ACTION_NONE;
  }
  if (action->Source == ACTION_SOURCE_KEY) {
    return MapKeyToAction(&action->Event.Key);
  }
  // A click outside the control gives no action, and neither does a timer tick.
  if (action->Source == ACTION_SOURCE_POINTER && PointerInsideControl(control, action->Event.Pointer)) {
    return MapClickToAction(&action->Event.Pointer);
  }
  return ENGINE_ACTION_NONE;
}

EFI_STATUS DrawControlPrompt(const CONTROL *control, UINT16 stringId, UINTN cells, UINT8 attribute) {
  CHAR16 *prompt = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->ControlInfo.HiiHandle), stringId, nullptr);
  if (prompt == nullptr) {
    // The fallback is a heap copy because the prompt is cut in place and freed below.
    prompt = DuplicateString(u" ");
    if (prompt == nullptr) {
      return EFI_NOT_FOUND;
    }
  }
  // A single row cuts the prompt to the cells available; a taller control wraps it over its rows
  // instead.
  if (control->Height < 2) {
    prompt[CountCharsFittingCells(prompt, cells)] = 0;
    DrawString(control->Left, control->Top, prompt, attribute);
  } else {
    DrawMultilineString(control->Left, control->Top, cells, control->Height, prompt, attribute);
  }
  FreePoolAndClear(&prompt);
  return EFI_SUCCESS;
}

UINT16 WrappedLineCount(const CHAR16 *text, UINTN cells) {
  UINT16 lines = 0;
  CHAR16 *wrapped = WrapText(text != nullptr ? text : u"", cells, &lines);
  // Zero is kept for a failed allocation, so empty text has to count as one line.
  // PromptColumnHeight relies on this to report the failure.
  if (wrapped == nullptr) {
    return 0;
  }
  FreePoolAndClear(&wrapped);
  return lines != 0 ? lines : 1;
}

UINT16 WrappedStringLines(const CONTROL *control, UINT16 stringId, UINTN cells) {
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->ControlInfo.HiiHandle), stringId, nullptr);
  UINT16 lines = WrappedLineCount(text != nullptr ? text : u" ", cells);
  FreePoolAndClear(&text);
  return lines;
}

EFI_STATUS ValueControlTick(CONTROL *control, UINT8 *countdown) {
  const UINT8 interval = ControlRefreshInterval(control->ControlInfo);
  // No refresh happens while this control or another one on the page is being edited.
  if (interval == 0 || control->Active != 0 || CurrentPageHasActiveControl()) {
    return EFI_UNSUPPORTED;
  }
  // With interval 3 and the countdown at 3, two ticks only count down and the third refreshes and
  // starts over. A countdown of 0 refreshes on the next tick.
  if (*countdown != 0 && --*countdown != 0) {
    return EFI_UNSUPPORTED;
  }
  *countdown = interval;
  return RefreshControlFromStorage(&control->ControlInfo);
}

EFI_STATUS QuestionSetFocus(CONTROL *control, BOOLEAN focus) {
  // Only gaining focus depends on the condition; it can be taken away in any state.
  if (focus && EvaluateControlCondition(&control->ControlInfo) != COND_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  control->HasFocus = focus ? 1 : 0;
  return EFI_SUCCESS;
}

EFI_STATUS PromptColumnHeight(CONTROL *control, UINT8 valueColumn, VOID *frame, UINT16 *height) {
  (void)frame;
  if (height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Two cells stay free before the value: column 30 with Left 2 leaves 26. The comparison comes
  // first so that a narrow column gives 1 rather than an unsigned wraparound.
  const UINTN cells = valueColumn > control->Left + 2 ? valueColumn - control->Left - 2 : 1;
  UINT16 lines = WrappedStringLines(control, GetIfrPromptId(ControlOpCode(control)), cells);
  if (lines == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  *height = lines;
  return EFI_SUCCESS;
}

EFI_STATUS InheritSetCallbackUnsupported(OBJECT *, VOID *, OBJECT_CALLBACK, VOID *) { return EFI_UNSUPPORTED; }

VOID GetQuestionColors(QUESTION_COLORS *colors) {
  // The numbers are the argument positions in GetControlColors, which tells its outputs apart by
  // position alone.
  UINT8 c5 = 0, c6 = 0, c7 = 0, c8 = 0, c10 = 0, c11 = 0;
  (void)GetControlColors(nullptr, nullptr, nullptr, nullptr, &c5, &c6, &c7, &c8, nullptr, &c10, &c11, nullptr, nullptr,
                         nullptr, nullptr);
  colors->FocusedValueBackground = c5;
  colors->FocusedValueForeground = c6;
  colors->Background = c7;
  colors->Foreground = c8;
  colors->FocusForeground = c10;
  colors->ValueForeground = c11;
}

CONTROL *LookUpControlAgain(CONTROL *control) {
  if (!IsTextSetupRunning()) {
    return control;
  }
  // While setup runs, the control is found by type, handle and question id, so callers must go on
  // with the returned pointer, not the one they passed in.
  const CONTROL_INFO &info = control->ControlInfo;
  return FindPageControl(static_cast<UINT16>(info.Type & CONTROL_TYPE_MASK), info.HiiHandle, info.QuestionId);
}
