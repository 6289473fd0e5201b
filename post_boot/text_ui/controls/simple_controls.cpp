// The simple question controls: label, reset button and action (a prompt
// that reacts to Enter), the read-only text with its second text, and the
// submenu that leads to another page.
#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "hii_strings.h"
#include "page_defaults.h"
#include "question_controls.h"
#include "question_services.h"
#include "question_storage.h"
#include "setup_engine.h"
#include "uefi/hii/ifr.h"

// The right-pointing triangle of submenus and the "Press Enter" string.
constexpr CHAR16 kSubmenuMark = 0x25BA;
constexpr UINT16 kStringPressEnter = 0x37;
// Replaces only the foreground part of an attribute; the draw code ORs it with the background, so
// a greyed row keeps its normal or focused background.
constexpr UINT8 kGreyForeground = 0x08;

// The statement's first string id: the prompt of questions and statements
// alike (GetIfrPromptId answers only for questions).
static UINT16 FirstStringId(const UINT8 *op) {
  // GetIfrPromptId has the first say. The raw bytes are read only when it gives 0, and only if the
  // op-code is long enough to hold a 16-bit id after its two header bytes. The low seven bits of
  // op[1] are the length; the top bit is the scope flag and must be masked off, or a short op-code
  // that opens a scope would pass the test.
  const UINT16 prompt = GetIfrPromptId(op);
  if (prompt != 0 || op == nullptr || (op[1] & 0x7F) < 4) {
    return prompt;
  }
  return static_cast<UINT16>(op[2] | (op[3] << 8));
}

// Bytes 4 and 5, little-endian, so the op-code must be at least 6 bytes long: 0x34 then 0x12 gives
// 0x1234. A null or shorter op-code gives 0, which callers take as no string.
static UINT16 SecondStringId(const UINT8 *op) {
  if (op == nullptr || (op[1] & 0x7F) < 6) {
    return 0;
  }
  return static_cast<UINT16>(op[4] | (op[5] << 8));
}

// Bytes 6 and 7 mean different things per op-code: the second text of a TEXT statement, but the
// default id of a RESET_BUTTON. Callers therefore check op[0] before they use the result.
static UINT16 ThirdStringId(const UINT8 *op) {
  if (op == nullptr || (op[1] & 0x7F) < 8) {
    return 0;
  }
  return static_cast<UINT16>(op[6] | (op[7] << 8));
}

// The frame width a control was given (frame width - margin - 2) plus the
// margin: the frame's width less 2.
static UINTN FrameInnerWidth(const CONTROL *control, VOID *frame) {
  // A frame that reports width 0 falls back to the width already stored in the control, so a
  // height can still be worked out.
  UINT16 width = FrameControlWidth(frame);
  return (width != 0 ? width : control->Width) + gControlLeftMargin;
}

// ---- Label, reset button, action ----

static EFI_STATUS LabelCreate(OBJECT **object) {
  // Label, reset button and action share the LABEL_CONTROL record and differ only in their method
  // table. That is why LabelDestroy, LabelDraw and the initializer can cast to the same type for
  // all three.
  return CreateObjectOf(object, sizeof(LABEL_CONTROL), &gControlMethods, &gLabelMethods);
}
static EFI_STATUS ResetCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(LABEL_CONTROL), &gControlMethods, &gResetButtonMethods);
}
static EFI_STATUS ActionCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(LABEL_CONTROL), &gControlMethods, &gActionMethods);
}

static EFI_STATUS LabelDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  // The base is told not to free the record, because Owned is still to be read from it. The record
  // itself goes last, and clearing `object` resets only this function's parameter: the caller's
  // own pointer is left as it was.
  gControlMethods.Destroy(object, FALSE);
  FreePoolAndClear(&reinterpret_cast<LABEL_CONTROL *>(object)->Owned);
  if (freeRecord) {
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

// Base Initialize, the help id (when `helpFromSecond`, the statement's second
// string id) and the colours.
static EFI_STATUS LabelLikeInitialize(OBJECT *object, VOID *data, BOOLEAN helpFromSecond) {
  // Must come first: the help id, op-code and refresh interval below are all taken from the
  // ControlInfo of an initialized base.
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  LABEL_CONTROL *label = reinterpret_cast<LABEL_CONTROL *>(object);
  CONTROL_INFO &info = label->Control.ControlInfo;
  // A help id that is already set wins; the op-code is consulted only for 0.
  if (info.HelpId == 0) {
    info.HelpId = helpFromSecond ? SecondStringId(ControlOpCode(&label->Control)) : GetIfrHelpId(ControlOpCode(&label->Control));
  }
  QUESTION_COLORS colors;
  GetQuestionColors(&colors);
  label->Control.Foreground = colors.Foreground;
  label->Control.Background = colors.Background;
  label->FocusForeground = colors.FocusForeground;
  // Same background as without focus, so focus on these rows shows by the foreground alone.
  label->FocusBackground = colors.Background;
  // Starts at a full interval, so the first refresh comes after that many ticks and not on the
  // first one.
  label->RefreshCountdown = ControlRefreshInterval(info);
  return EFI_SUCCESS;
}

static EFI_STATUS LabelInitialize(OBJECT *object, VOID *data) { return LabelLikeInitialize(object, data, TRUE); }
static EFI_STATUS PromptInitialize(OBJECT *object, VOID *data) { return LabelLikeInitialize(object, data, FALSE); }

// Draws the prompt cut to the control's width, greyed in state 3.
static EFI_STATUS LabelDraw(OBJECT *object) {
  LABEL_CONTROL *label = reinterpret_cast<LABEL_CONTROL *>(object);
  CONTROL *c = &label->Control;
  // The condition is evaluated anew on each draw, so a change in another question's value shows
  // the next time this row is drawn. States other than shown and greyed are refused before
  // anything reaches the screen.
  const UINT8 condition = EvaluateControlCondition(&c->ControlInfo);
  if (condition != COND_SHOWN && condition != COND_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  UINT8 foreground = c->HasFocus ? label->FocusForeground : c->Foreground;
  UINT8 background = c->HasFocus ? label->FocusBackground : c->Background;
  // Comes after the focus choice on purpose: a greyed row that has the focus still gets the grey
  // foreground.
  if (condition == COND_GRAYED_OUT) {
    foreground = kGreyForeground;
  }
  EFI_STATUS status =
      DrawControlPrompt(c, FirstStringId(ControlOpCode(c)), c->Width, static_cast<UINT8>(foreground | background));
  if (EFI_ERROR(status)) {
    return status;
  }
  // The second argument is the last row, not a count: Top 5 and Height 3 mark 5 to 7. Heights 0
  // and 1 both mark just the top row, which also keeps the subtraction from going below zero.
  MarkScreenRowsDirty(c->Top, c->Top + (c->Height > 1 ? c->Height - 1 : 0));
  // A greyed control was drawn, yet the status is not EFI_SUCCESS. The small value lacks the error
  // bit, so EFI_ERROR is false for it; a caller has to compare with COND_GRAYED_OUT to tell the
  // two cases apart.
  return condition == COND_GRAYED_OUT ? static_cast<EFI_STATUS>(COND_GRAYED_OUT) : EFI_SUCCESS;
}

static EFI_STATUS LabelHandleAction(OBJECT *object, ACTION_DATA *action) {
  CONTROL *c = reinterpret_cast<CONTROL *>(object);
  // Labels answer the keyboard only; a click is refused here before its position is looked at.
  if (action == nullptr || action->Source != ACTION_SOURCE_KEY || ControlActionOf(c, action) != ENGINE_ACTION_SELECT) {
    return EFI_UNSUPPORTED;
  }
  if (c->Object.Callback != nullptr) {
    c->Object.Callback(c->Object.Container, object, c->Object.Cookie);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS PromptHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  if (height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Wraps to two cells less than the inner width, so 78 gives 76. Widths of 2 or less use 1
  // instead, since the unsigned subtraction would otherwise give 0 or wrap to a huge number.
  const UINTN width = FrameInnerWidth(control, frame);
  UINT16 lines = WrappedStringLines(control, FirstStringId(ControlOpCode(control)), width > 2 ? width - 2 : 1);
  // A wrapped text has at least one line, so 0 can only mean that the pool is out. *height is left
  // untouched in that case.
  if (lines == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  *height = lines;
  return EFI_SUCCESS;
}

// Enter, or a select click anywhere, on a RESET_BUTTON op-code loads the
// page's defaults of the button's default id.
static EFI_STATUS ResetHandleAction(OBJECT *object, ACTION_DATA *action) {
  CONTROL *c = reinterpret_cast<CONTROL *>(object);
  if (action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Maps the event directly instead of through ControlActionOf, which would limit clicks to the
  // control's rectangle.
  ENGINE_ACTION_CODE code = ENGINE_ACTION_NONE;
  if (action->Source == ACTION_SOURCE_KEY) {
    code = MapKeyToAction(&action->Event.Key);
  } else if (action->Source == ACTION_SOURCE_POINTER) {
    code = MapClickToAction(&action->Event.Pointer);
  }
  const UINT8 *op = ControlOpCode(c);
  if (code != ENGINE_ACTION_SELECT || op == nullptr || op[0] != EFI_IFR_RESET_BUTTON_OP) {
    return EFI_UNSUPPORTED;
  }
  // LoadPageDefaults works on a local copy of the control's information, not on the record inside
  // the control. Its result is dropped, so the action counts as handled even when the defaults
  // could not be loaded.
  CONTROL_INFO info = c->ControlInfo;
  (void)LoadPageDefaults(&info, ThirdStringId(op));
  return EFI_SUCCESS;
}

static EFI_STATUS ActionHandleAction(OBJECT *object, ACTION_DATA *action) {
  LABEL_CONTROL *label = reinterpret_cast<LABEL_CONTROL *>(object);
  CONTROL *c = &label->Control;
  if (action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  const BOOLEAN interactive = (c->ControlInfo.Flags & CONTROL_FLAG_INTERACTIVE) != 0;
  // A tick never reaches the select path below; it only runs the countdown and perhaps the
  // callback.
  if (action->Source == ACTION_SOURCE_TIMER) {
    const UINT8 interval = ControlRefreshInterval(c->ControlInfo);
    // Interval 0 means no refresh at all. With interval 3 the countdown goes 3, 2, 1 over two
    // refused ticks, and the third tick reaches 0 and carries on. A countdown that is already 0
    // passes without being decremented, which would wrap it to 255.
    if (interval == 0 || (label->RefreshCountdown != 0 && --label->RefreshCountdown != 0)) {
      return EFI_UNSUPPORTED;
    }
    label->RefreshCountdown = interval;
    const UINT8 *condition = reinterpret_cast<const UINT8 *>(c->ControlInfo.Condition);
    const UINT8 *statement = ControlOpCode(c);
    // The op-codes from the condition up to the statement are scanned next, so both pointers must
    // exist and be in that order; a statement lying before its condition would make the unsigned
    // span enormous. The countdown has been reloaded by now, so leaving here still counts as a
    // refresh.
    if (!interactive || condition == nullptr || statement == nullptr || statement < condition) {
      return EFI_SUCCESS;
    }
    const UINTN span = static_cast<UINTN>(statement - condition);
    // Only this one value of the enclosing condition sends the callback on a tick. The outcome of
    // the callback does not change the returned status.
    if (GetSuppressIfValue(condition, statement, span) == 11) {
      (void)SendControlOtherCallback(&c->ControlInfo, c->ControlInfo.QuestionId);
    }
    return EFI_SUCCESS;
  }
  // Unlike the reset button, an action takes a click only inside its own rectangle.
  if (ControlActionOf(c, action) != ENGINE_ACTION_SELECT) {
    return EFI_UNSUPPORTED;
  }
  // Set before the configuration string is routed and the callback runs, so the request for a
  // reset stands whatever these two return.
  if ((c->ControlInfo.Flags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    gResetRequired = 1;
  }
  (void)RouteActionConfigString(&c->ControlInfo);
  // The old value has to be saved before the callback. The callback can lead to the page being
  // rebuilt, so `c` must not be used after it; SubmenuHandleAction, which does go on, looks its
  // control up again.
  if (interactive) {
    SaveControlOldValue(&c->ControlInfo);
    (void)CallControlCallback(&c->ControlInfo, c->ControlInfo.QuestionId, 0, CALLBACK_KIND_CHANGING);
  }
  return EFI_SUCCESS;
}

// The three tables share Destroy, Draw and height. Labels differ in Initialize, which takes the
// help from the second string id, and in HandleAction, which only passes a key on to the
// container's callback.
CONTROL_METHODS gLabelMethods = {
    {LabelCreate, LabelDestroy, LabelInitialize, LabelDraw, LabelHandleAction, InheritSetCallback},
    QuestionSetFocus, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, PromptHeight,
};
CONTROL_METHODS gResetButtonMethods = {
    {ResetCreate, LabelDestroy, PromptInitialize, LabelDraw, ResetHandleAction, InheritSetCallback},
    QuestionSetFocus, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, PromptHeight,
};
CONTROL_METHODS gActionMethods = {
    {ActionCreate, LabelDestroy, PromptInitialize, LabelDraw, ActionHandleAction, InheritSetCallback},
    QuestionSetFocus, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, PromptHeight,
};

// ---- Text ----

static EFI_STATUS TextCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(TEXT_CONTROL), &gControlMethods, &gTextMethods);
}

// Both texts belong to the record and are freed before it. When the record is kept, its two text
// pointers are null afterwards.
static EFI_STATUS TextDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  TEXT_CONTROL *text = reinterpret_cast<TEXT_CONTROL *>(object);
  gControlMethods.Destroy(object, FALSE);
  FreePoolAndClear(&text->Prompt);
  FreePoolAndClear(&text->TextTwo);
  if (freeRecord) {
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

// Replaces each copy that is given.
static EFI_STATUS TextSetText(TEXT_CONTROL *text, const CHAR16 *prompt, const CHAR16 *textTwo) {
  // Null means leave this text alone, not clear it. The new copy is made before the old one is
  // freed, so running out of pool keeps the old text, and passing in the control's present text
  // works too.
  if (prompt != nullptr) {
    CHAR16 *copy = DuplicateString(prompt);
    if (copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    FreePoolAndClear(&text->Prompt);
    text->Prompt = copy;
  }
  // Handled after the prompt and independently of it: if this copy fails, the prompt has already
  // been replaced.
  if (textTwo != nullptr) {
    CHAR16 *copy = DuplicateString(textTwo);
    if (copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    FreePoolAndClear(&text->TextTwo);
    text->TextTwo = copy;
  }
  return EFI_SUCCESS;
}

// Loads the prompt and the second text of the TEXT op-code into the copies.
static EFI_STATUS ReloadTexts(TEXT_CONTROL *text) {
  const CONTROL *c = &text->Control;
  EFI_HII_HANDLE handle = reinterpret_cast<EFI_HII_HANDLE>(c->ControlInfo.HiiHandle);
  const UINT8 *op = ControlOpCode(c);
  // The loaded strings are temporary. TextSetText makes its own copies, so both are freed below
  // whatever it returns. A string that could not be loaded is null and leaves the earlier copy in
  // place.
  CHAR16 *prompt = LoadHiiString(handle, FirstStringId(op), nullptr);
  // Only a TEXT op-code has a string id in this position; for other statements these bytes would
  // be read as a bogus id.
  const UINT16 twoId = op != nullptr && op[0] == EFI_IFR_TEXT_OP ? ThirdStringId(op) : 0;
  CHAR16 *two = twoId != 0 ? LoadHiiString(handle, twoId, nullptr) : nullptr;
  EFI_STATUS status = TextSetText(text, prompt, two);
  FreePoolAndClear(&prompt);
  FreePoolAndClear(&two);
  return status;
}

static EFI_STATUS TextInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  TEXT_CONTROL *text = reinterpret_cast<TEXT_CONTROL *>(object);
  QUESTION_COLORS colors;
  GetQuestionColors(&colors);
  text->Control.Background = colors.Background;
  // Read-only text uses the grey foreground even when its condition is plainly shown, which sets
  // it apart from questions.
  text->Control.Foreground = kGreyForeground;
  text->FocusForeground = colors.FocusForeground;
  text->FocusBackground = colors.Background;
  text->ValueColumn = gLabelColumns;
  text->RefreshCountdown = ControlRefreshInterval(text->Control.ControlInfo);
  // The texts are loaded now and not just in Draw, because TextHeight measures the stored copies
  // and does no loading of its own.
  return ReloadTexts(text);
}

static EFI_STATUS TextDraw(OBJECT *object) {
  TEXT_CONTROL *text = reinterpret_cast<TEXT_CONTROL *>(object);
  CONTROL *c = &text->Control;
  const UINT8 condition = EvaluateControlCondition(&c->ControlInfo);
  if (condition != COND_SHOWN && condition != COND_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  // Reloading on each draw is what makes a refresh work: the timer tick only reports that the
  // interval has run out, and the new strings are picked up here.
  EFI_STATUS status = ReloadTexts(text);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (text->Prompt == nullptr) {
    return EFI_UNSUPPORTED;
  }
  const UINT8 attribute = ControlAttribute(c);
  const UINTN v = text->ValueColumn;
  // Cells between the control's left edge and the value column: column 30 and Left 3 give 27. At
  // least 1 is kept when the column is not to the right of Left.
  const UINTN promptCells = v > c->Left ? v - c->Left : 1;
  if (c->Height < 2) {
    // The cut writes a terminator into the string, so it is done on a duplicate; the stored prompt
    // must stay whole for TextHeight and for a later draw with more rows.
    CHAR16 *prompt = DuplicateString(text->Prompt);
    if (prompt == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    prompt[CountCharsFittingCells(prompt, promptCells)] = 0;
    DrawString(c->Left, c->Top, prompt, attribute);
    FreePoolAndClear(&prompt);
  } else {
    DrawMultilineString(c->Left, c->Top, promptCells, c->Height, text->Prompt, attribute);
  }
  // The room for the second text, less two cells: Width 75, Left 3 and column 30 give 78 - 30 - 2
  // = 46. The comparison guards the unsigned subtraction, and 0 means that the second text is not
  // drawn.
  const UINTN valueCells = c->Width + c->Left > v + 2 ? c->Width + c->Left - v - 2 : 0;
  if (text->TextTwo != nullptr && valueCells != 0) {
    if (c->Height < 2) {
      CHAR16 *two = DuplicateString(text->TextTwo);
      if (two == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      two[CountCharsFittingCells(two, valueCells)] = 0;
      DrawString(c->Left + v, c->Top, two, attribute);
      FreePoolAndClear(&two);
    } else {
      DrawMultilineString(c->Left + v, c->Top, valueCells, c->Height, text->TextTwo, attribute);
    }
  }
  MarkScreenRowsDirty(c->Top, c->Top + (c->Height > 1 ? c->Height - 1 : 0));
  return condition == COND_GRAYED_OUT ? static_cast<EFI_STATUS>(COND_GRAYED_OUT) : EFI_SUCCESS;
}

// The tick rule of text and submenu: count down and reload, nothing else.
static EFI_STATUS CountdownTick(const CONTROL *c, UINT8 *countdown) {
  const UINT8 interval = ControlRefreshInterval(c->ControlInfo);
  if (interval == 0 || (*countdown != 0 && --*countdown != 0)) {
    return EFI_UNSUPPORTED;
  }
  *countdown = interval;
  return EFI_SUCCESS;
}

static EFI_STATUS TextHandleAction(OBJECT *object, ACTION_DATA *action) {
  TEXT_CONTROL *text = reinterpret_cast<TEXT_CONTROL *>(object);
  // Keys and clicks are refused, so only timer ticks have an effect on a text.
  if (action == nullptr || action->Source != ACTION_SOURCE_TIMER) {
    return EFI_UNSUPPORTED;
  }
  return CountdownTick(&text->Control, &text->RefreshCountdown);
}

static EFI_STATUS TextHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  TEXT_CONTROL *text = reinterpret_cast<TEXT_CONTROL *>(control);
  if (height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Adding 2 undoes the reduction in FrameInnerWidth and gives the full frame width, from which
  // both columns are measured.
  const UINTN width = FrameInnerWidth(control, frame) + 2;
  const UINTN frameLeft = control->Left > gControlLeftMargin ? control->Left - gControlLeftMargin : 0;
  const UINTN v = text->ValueColumn;
  // The two texts wrap separately and the taller one sets the height. With frame width 80, value
  // column 30 and frame left 0, the second text gets 80 - 30 - 2 = 48 cells and the prompt 30 - 0
  // - 2 = 28.
  UINT16 twoLines = WrappedLineCount(text->TextTwo, width > v + 2 ? width - v - 2 : 1);
  UINT16 promptLines = WrappedLineCount(text->Prompt, v > frameLeft + 2 ? v - frameLeft - 2 : 1);
  if (twoLines == 0 || promptLines == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  *height = twoLines > promptLines ? twoLines : promptLines;
  return EFI_SUCCESS;
}

// The base table comes first and SetText follows it, so code that knows only CONTROL_METHODS can
// use this table. The SetFocus slot refuses, so a text never takes the focus.
TEXT_METHODS gTextMethods = {{
                                 {TextCreate, TextDestroy, TextInitialize, TextDraw, TextHandleAction,
                                  InheritSetCallback},
                                 ControlSetFocusUnsupported,
                                 InheritSetPosition,
                                 InheritSetDimensions,
                                 InheritSetAttributes,
                                 TextHeight,
                             },
                             TextSetText};

// ---- Submenu ----

static EFI_STATUS SubmenuCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(SUBMENU_CONTROL), &gControlMethods, &gSubmenuMethods);
}

static EFI_STATUS SubmenuDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  gControlMethods.Destroy(object, FALSE);
  FreePoolAndClear(&reinterpret_cast<SUBMENU_CONTROL *>(object)->Owned);
  if (freeRecord) {
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS SubmenuInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  SUBMENU_CONTROL *submenu = reinterpret_cast<SUBMENU_CONTROL *>(object);
  CONTROL_INFO &info = submenu->Control.ControlInfo;
  if (info.HelpId == 0) {
    info.HelpId = GetIfrHelpId(ControlOpCode(&submenu->Control));
  }
  submenu->RefreshCountdown = ControlRefreshInterval(info);
  submenu->ValueColumn = gLabelColumns;
  // SubmenuHandleAction ignores Enter and clicks without focus, so a new submenu does nothing
  // until SetFocus has been called on it.
  submenu->Control.HasFocus = 0;
  QUESTION_COLORS colors;
  GetQuestionColors(&colors);
  submenu->Control.Foreground = colors.Foreground;
  submenu->Control.Background = colors.Background;
  submenu->FocusForeground = colors.FocusForeground;
  submenu->FocusBackground = colors.Background;
  submenu->ValueForeground = colors.ValueForeground;
  submenu->ValueBackground = colors.Background;
  submenu->FocusedValueForeground = colors.FocusedValueForeground;
  submenu->FocusedValueBackground = colors.FocusedValueBackground;
  return EFI_SUCCESS;
}

// "%c %s" of the mark (a space in style 2) and the prompt; null when the
// pool is out.
static CHAR16 *SubmenuLine(const CONTROL *c, BOOLEAN withMark) {
  CHAR16 *prompt = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(c->ControlInfo.HiiHandle),
                                 GetIfrPromptId(ControlOpCode(c)), nullptr);
  // A missing prompt becomes a single space, so a null result from this function means only that
  // the line could not be allocated.
  const CHAR16 *shown = prompt != nullptr ? prompt : u" ";
  UINTN length = 0;
  while (shown[length] != 0) {
    length++;
  }
  // Three more than the prompt: the mark, the space after it and the terminator, which the zeroed
  // pool supplies. A prompt of 4 characters takes 7.
  CHAR16 *line = static_cast<CHAR16 *>(AllocZeroedPool((length + 3) * sizeof(CHAR16)));
  if (line != nullptr) {
    line[0] = withMark ? kSubmenuMark : u' ';
    line[1] = u' ';
    for (UINTN i = 0; i < length; i++) {
      line[2 + i] = shown[i];
    }
  }
  FreePoolAndClear(&prompt);
  return line;
}

// A copy cut to `keep` cells plus "..." when wider than `limit` cells.
static CHAR16 *CutLine(const CHAR16 *line, UINTN limit, UINTN keep) {
  // `limit` decides whether to cut and `keep` how much survives, so that the dots fit as well. A
  // one-row submenu of Width 40 passes 42 and 38: a line of 42 cells stays whole, a longer one
  // becomes 38 cells plus three dots, 41 in all.
  if (StringCells(line) <= limit) {
    return DuplicateString(line);
  }
  // Cells and characters differ for wide glyphs, so the copy below is counted in characters. The 4
  // extra are three dots and the terminator.
  const UINT16 kept = CountCharsFittingCells(line, keep);
  CHAR16 *cut = static_cast<CHAR16 *>(AllocZeroedPool((kept + 4) * sizeof(CHAR16)));
  if (cut != nullptr) {
    for (UINT16 i = 0; i < kept; i++) {
      cut[i] = line[i];
    }
    cut[kept] = cut[kept + 1] = cut[kept + 2] = u'.';
  }
  return cut;
}

static EFI_STATUS SubmenuDraw(OBJECT *object) {
  SUBMENU_CONTROL *submenu = reinterpret_cast<SUBMENU_CONTROL *>(object);
  CONTROL *c = &submenu->Control;
  const UINT8 condition = EvaluateControlCondition(&c->ControlInfo);
  if (condition != COND_SHOWN && condition != COND_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  const BOOLEAN grey = condition == COND_GRAYED_OUT;
  // Two cells to the left of the control, for the mark and its space, so that the prompt itself
  // starts at Left. With Left below 2 the line starts at column 0.
  const UINTN start = c->Left >= 2 ? c->Left - 2 : 0;
  UINT8 foreground = c->HasFocus ? submenu->FocusForeground : c->Foreground;
  // Applies to frame style 0 only, and only without focus; grey is tested afterwards and overrides
  // both this and the focus colour.
  if (!c->HasFocus && !grey && c->FrameStyle == 0) {
    foreground = 0x01;
  }
  if (grey) {
    foreground = kGreyForeground;
  }
  const UINT8 attribute = static_cast<UINT8>(foreground | (c->HasFocus ? submenu->FocusBackground : c->Background));
  // Style 2 gets a space in place of the mark, so its prompt stays aligned with the other
  // submenus.
  CHAR16 *line = SubmenuLine(c, c->FrameStyle != 2);
  if (line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Style 1 has two columns, the line and a bracketed hint at the value column. The line has a
  // fixed attribute and does not use the one computed above, so focus shows only in the hint.
  if (c->FrameStyle == 1) {
    CHAR16 *cut = CutLine(line, c->Width > 2 ? c->Width - 2 : 0, c->Width > 5 ? c->Width - 5 : 0);
    if (cut != nullptr) {
      DrawString(start, c->Top, cut, 0x1F);
      FreePoolAndClear(&cut);
    }
    // This string comes from the setup's own package, whereas the prompt comes from the package of
    // the control's form.
    CHAR16 *enter = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF), kStringPressEnter, nullptr);
    const CHAR16 *enterText = enter != nullptr ? enter : u"";
    UINTN length = 0;
    while (enterText[length] != 0) {
      length++;
    }
    CHAR16 *bracketed = static_cast<CHAR16 *>(AllocZeroedPool((length + 3) * sizeof(CHAR16)));
    if (bracketed != nullptr) {
      bracketed[0] = u'[';
      for (UINTN i = 0; i < length; i++) {
        bracketed[1 + i] = enterText[i];
      }
      bracketed[length + 1] = u']';
      const UINT8 valueAttribute = static_cast<UINT8>(submenu->ValueForeground | submenu->ValueBackground);
      DrawString(c->Left + submenu->ValueColumn, c->Top, bracketed, valueAttribute);
      // Drawn over the hint one cell further right and without the brackets, so only the text
      // inside them takes the focus colours.
      if (c->HasFocus) {
        DrawString(c->Left + submenu->ValueColumn + 1, c->Top, enterText,
                   static_cast<UINT8>(submenu->FocusedValueForeground | submenu->FocusedValueBackground));
      }
      FreePoolAndClear(&bracketed);
    }
    FreePoolAndClear(&enter);
  } else if (c->Height < 2) {
    CHAR16 *cut = CutLine(line, c->Width + 2u, c->Width > 2 ? c->Width - 2 : 0);
    if (cut != nullptr) {
      DrawString(start, c->Top, cut, attribute);
      FreePoolAndClear(&cut);
    }
  } else {
    // Skips the mark and space so that the wrapped rows line up at Left; the mark is then drawn by
    // itself in front of the first row.
    DrawMultilineString(c->Left, c->Top, c->Width, c->Height, line + 2, attribute);
    if (c->FrameStyle != 2) {
      const CHAR16 mark[3] = {kSubmenuMark, u' ', 0};
      DrawString(start, c->Top, mark, attribute);
    }
  }
  FreePoolAndClear(&line);
  MarkScreenRowsDirty(c->Top, c->Top + (c->Height > 1 ? c->Height - 1 : 0));
  return grey ? static_cast<EFI_STATUS>(COND_GRAYED_OUT) : EFI_SUCCESS;
}

static EFI_STATUS SubmenuHandleAction(OBJECT *object, ACTION_DATA *action) {
  SUBMENU_CONTROL *submenu = reinterpret_cast<SUBMENU_CONTROL *>(object);
  CONTROL *c = &submenu->Control;
  if (action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (action->Source == ACTION_SOURCE_TIMER) {
    return CountdownTick(c, &submenu->RefreshCountdown);
  }
  // A click on a submenu without focus is refused even when it lies inside the rectangle.
  if (!c->HasFocus || ControlActionOf(c, action) != ENGINE_ACTION_SELECT) {
    return EFI_UNSUPPORTED;
  }
  (void)EvaluateControlCondition(&c->ControlInfo);
  // The cookie is how the target page reaches the container's callback: Index is filled in before
  // the call. Cookies belong to the control type map and not to the control, so Index holds only
  // the latest request.
  CONTROL_CALLBACK_DATA *cookie = static_cast<CONTROL_CALLBACK_DATA *>(c->Object.Cookie);
  if (c->Object.Callback != nullptr) {
    if (cookie != nullptr) {
      cookie->Index = c->ControlInfo.DestinationPage;
    }
    // Saved before either callback runs, as the form callback below needs the value from before
    // the change.
    SaveControlOldValue(&c->ControlInfo);
    c->Object.Callback(c->Object.Container, object, cookie);
  }
  if ((c->ControlInfo.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    EFI_STATUS status = CallControlCallback(&c->ControlInfo, c->ControlInfo.QuestionId, 0, CALLBACK_KIND_CHANGING);
    // EFI_UNSUPPORTED counts as no objection, the same as success. With other statuses the
    // container's callback runs a second time with the control's own page number, undoing the page
    // change requested above.
    if (status != EFI_SUCCESS && status != EFI_UNSUPPORTED) {
      // The driver refused the change: stay on the control's own page.
      if (c->Object.Callback != nullptr) {
        if (cookie != nullptr) {
          cookie->Index = c->ControlInfo.PageNumber;
        }
        c->Object.Callback(c->Object.Container, object, cookie);
      }
      return EFI_SUCCESS;
    }
    // The form callback may have had the page rebuilt, which leaves the old pointer stale. The
    // special action must run on the record found now; with none found the key is still reported
    // as handled.
    c = LookUpControlAgain(c);
    if (c == nullptr) {
      return EFI_SUCCESS;
    }
  }
  (void)RunBootManagerControlAction(c);
  return EFI_SUCCESS;
}

static EFI_STATUS SubmenuHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  if (height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Measured with the mark in every style; style 2 has a space there, so the number of characters
  // is the same.
  CHAR16 *line = SubmenuLine(control, TRUE);
  if (line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Two cells less than the inner width, as in PromptHeight, with 1 as the smallest wrap width.
  const UINTN width = FrameInnerWidth(control, frame);
  UINT16 lines = WrappedLineCount(line, width > 2 ? width - 2 : 1);
  FreePoolAndClear(&line);
  if (lines == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  *height = lines;
  return EFI_SUCCESS;
}

// Takes the shared SetFocus, unlike the text table, since a submenu must hold the focus before it
// can be opened.
CONTROL_METHODS gSubmenuMethods = {
    {SubmenuCreate, SubmenuDestroy, SubmenuInitialize, SubmenuDraw, SubmenuHandleAction, InheritSetCallback},
    QuestionSetFocus, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, SubmenuHeight,
};
