// The memo: a block of wrapped HII text, the message of every message box.
#include <cstring>

#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "popups.h"

// Shows a string named by an IFR statement as wrapped, aligned text inside a control's rectangle,
// and scrolls it when frame style 2 has more lines than rows. Initialize copies the control info,
// SetDimensions builds the row of spaces used for erasing, and Draw loads and wraps the string
// afresh, so no text is kept between calls. Timer actions count down to the next refresh, and
// scroll keys move ScrollOffset, which Draw keeps in range. MemoText returns a string its caller
// must free, or null for title id 0.
static CHAR16 *MemoText(const MEMO *memo) {
  const CONTROL_INFO &info = memo->Control.ControlInfo;
  UINT16 id = GetIfrTitleId(reinterpret_cast<const UINT8 *>(info.Statement));
  if (id == 0) {
    return nullptr;
  }
  return LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(info.HiiHandle), id, nullptr);
}

// An interval of 0 means no periodic refresh: MemoHandleAction leaves a countdown of 0 alone.
static UINT8 RefreshInterval(const CONTROL_INFO &info) {
  return static_cast<UINT8>((info.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
}

static EFI_STATUS MemoCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(MEMO), &gControlMethods, &gMemoMethods);
}

static EFI_STATUS MemoDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  gControlMethods.Destroy(object, FALSE);
  if (freeRecord) {
    FreePoolAndClear(&reinterpret_cast<MEMO *>(object)->BlankLine);
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS MemoInitialize(OBJECT *object, VOID *data) {
  // The base must run first: it copies the caller's info into ControlInfo, from which the refresh
  // countdown is set below.
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  MEMO *memo = reinterpret_cast<MEMO *>(object);
  UINT8 background = 0;
  GetControlColors(&background, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr);
  memo->Control.Background = background;
  // Written directly because SetAttributes takes 0 as "leave unchanged"; the owner gives the memo
  // its foreground later.
  memo->Control.Foreground = 0;
  memo->Justification = JUSTIFY_LEFT;
  memo->ScrollOffset = 0;
  memo->RefreshCountdown = RefreshInterval(memo->Control.ControlInfo);
  return EFI_SUCCESS;
}

// Stores the size and rebuilds the erase row to match: width 43 gives 43 spaces plus the
// terminator left by the zeroed pool. If the allocation fails, the new size stays but BlankLine is
// null, and MemoDraw then skips erasing.
static EFI_STATUS MemoSetDimensions(CONTROL *control, UINT16 width, UINT16 height) {
  MEMO *memo = reinterpret_cast<MEMO *>(control);
  control->Width = width;
  control->Height = height;
  FreePoolAndClear(&memo->BlankLine);
  memo->BlankLine = static_cast<CHAR16 *>(AllocZeroedPool((width + 1) * sizeof(CHAR16)));
  if (memo->BlankLine == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT16 i = 0; i < width; i++) {
    memo->BlankLine[i] = u' ';
  }
  return EFI_SUCCESS;
}

static EFI_STATUS MemoSetJustify(MEMO *memo, UINT8 justification) {
  if (justification > JUSTIFY_RIGHT) {
    return EFI_INVALID_PARAMETER;
  }
  memo->Justification = justification;
  return EFI_SUCCESS;
}

// Finds the height by wrapping the text at the control's width and counting the lines. A nonzero
// frame width also replaces control->Width for good; otherwise the Width already there is used, so
// it must be set first.
static EFI_STATUS MemoGetControlHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  MEMO *memo = reinterpret_cast<MEMO *>(control);
  UINT16 frameWidth = FrameControlWidth(frame);
  if (frameWidth != 0) {
    control->Width = frameWidth;
  }
  CHAR16 *text = MemoText(memo);
  if (text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 lines = 0;
  CHAR16 *wrapped = WrapText(text, control->Width, &lines);
  FreePoolAndClear(&text);
  if (wrapped == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreePoolAndClear(&wrapped);
  *height = lines;
  return EFI_SUCCESS;
}

static EFI_STATUS MemoDraw(OBJECT *object) {
  MEMO *memo = reinterpret_cast<MEMO *>(object);
  CONTROL *control = &memo->Control;
  UINT8 condition = EvaluateControlCondition(&control->ControlInfo);
  if (condition == COND_SUPPRESSED || condition == COND_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  UINT8 foreground = condition == COND_SHOWN ? control->Foreground : 0x08;
  const UINT8 attribute = static_cast<UINT8>(control->Background | foreground);
  CHAR16 *text = MemoText(memo);
  if (text == nullptr || text[0] == 0) {
    FreePoolAndClear(&text);
    return EFI_OUT_OF_RESOURCES;
  }
  // Old contents are blanked first, because a line shorter than the one it replaces would leave
  // characters behind.
  for (UINT16 row = 0; row < control->Height && memo->BlankLine != nullptr; row++) {
    DrawString(control->Left, control->Top + row, memo->BlankLine, attribute);
  }
  UINT16 lineCount = 0;
  CHAR16 *wrapped = WrapText(text, control->Width, &lineCount);
  FreePoolAndClear(&text);
  if (wrapped == nullptr || lineCount == 0) {
    FreePoolAndClear(&wrapped);
    return EFI_OUT_OF_RESOURCES;
  }
  const bool styleScrolls = control->FrameStyle == 2;
  const bool scrolling = styleScrolls && lineCount > control->Height;
  // With 12 lines in 5 rows the largest offset is 7, so a scroll down from 7 to 8 is pulled back
  // here. The scrolling test matters because the difference is negative when the text is shorter
  // than the control.
  if (memo->ScrollOffset > lineCount - control->Height && scrolling) {
    memo->ScrollOffset = static_cast<UINT16>(lineCount - control->Height);
  }
  UINT16 first = scrolling ? memo->ScrollOffset : 0;
  UINT16 drawn = 0;
  UINT16 index = 0;
  for (CHAR16 *line = wrapped; *line != 0; index++) {
    CHAR16 *end = line;
    while (*end != 0 && *end != u'\n') {
      end++;
    }
    // Must be read before the terminator is written over the newline, or the first line would
    // already look like the last.
    bool last = *end == 0;
    *end = 0;
    if (index >= first && (!scrolling || drawn < control->Height)) {
      DrawAlignedString(control->Left, control->Left + control->Width, control->Top + (index - first),
                        memo->Justification, line, attribute);
      drawn++;
    }
    if (last) {
      break;
    }
    line = end + 1;
  }
  FreePoolAndClear(&wrapped);
  if (styleScrolls && !scrolling) {
    const CHAR16 space[2] = {u' ', 0};
    for (UINT16 row = 0; row < control->Height; row++) {
      DrawString(control->Left + control->Width, control->Top + row, space, 0);
    }
  }
  memo->LinesDrawn = drawn < lineCount ? drawn : lineCount;
  // The last row is Top + Height - 1; a zero height is caught so the range does not end above Top.
  MarkScreenRowsDirty(control->Top, control->Top + (control->Height != 0 ? control->Height - 1 : 0));
  // Text that does not scroll is left for the caller to flush, as MessageBoxDraw does.
  if (scrolling) {
    FlushScreenBuffer();
  }
  return EFI_SUCCESS;
}

static EFI_STATUS MemoHandleAction(OBJECT *object, ACTION_DATA *action) {
  MEMO *memo = reinterpret_cast<MEMO *>(object);
  if (action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // With an interval of 3, two ticks return EFI_UNSUPPORTED and the third reloads the countdown
  // and returns EFI_SUCCESS.
  if (action->Source == ACTION_SOURCE_TIMER) {
    if (memo->RefreshCountdown == 0) {
      return EFI_UNSUPPORTED;
    }
    if (--memo->RefreshCountdown != 0) {
      return EFI_UNSUPPORTED;
    }
    memo->RefreshCountdown = RefreshInterval(memo->Control.ControlInfo);
    return EFI_SUCCESS;
  }
  if (action->Source == ACTION_SOURCE_KEY && memo->Control.FrameStyle == 2) {
    ENGINE_ACTION_CODE code = MapKeyToAction(&action->Event.Key);
    if (code == ENGINE_ACTION_SCROLL_UP && memo->ScrollOffset > 0) {
      memo->ScrollOffset--;
      MemoDraw(object);
    } else if (code == ENGINE_ACTION_SCROLL_DOWN) {
      // May step past the end; MemoDraw clamps it while the text scrolls.
      memo->ScrollOffset++;
      MemoDraw(object);
    }
  }
  // The owner goes on handling every key.
  return EFI_UNSUPPORTED;
}

static EFI_STATUS MemoSetCallback(OBJECT *, VOID *, OBJECT_CALLBACK, VOID *) { return EFI_UNSUPPORTED; }
MEMO_METHODS gMemoMethods = {{
                                 {MemoCreate, MemoDestroy, MemoInitialize, MemoDraw, MemoHandleAction,
                                  MemoSetCallback},
                                 ControlSetFocusUnsupported,
                                 InheritSetPosition,
                                 MemoSetDimensions,
                                 InheritSetAttributes,
                                 MemoGetControlHeight,
                             },
                             MemoSetJustify};
