// The date and time controls: the value in brackets after the prompt, one
// focused field at a time, digits typed into it and '+' / '-' steps, read
// and written through the question's storage (variable, clock or wake-up
// time); and the board's overrides of their slots.
#include <cstring>

#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "hii_strings.h"
#include "question_controls.h"
#include "question_services.h"

// Draws and edits date and time questions one field at a time. A control's Active flag means that
// the focused field's text lives in a static edit buffer; leaving the field commits it by parsing
// the buffer, saving the old value and writing the question. Ticks and keys enter through
// ValueControlAction, which passes keys to TimeKeys or DateKeys with a flag for the board's
// variant. The time control keeps its EFI_TIME between calls, while the date control reads a fresh
// one for each draw or key. The board's variant is installed by replacing slots in the shared
// method tables and can be removed again.
constexpr UINT8 kGreyForeground = 0x08;
// The other weekday names follow in order, so Saturday is 0x3C + 6 = 0x42.
constexpr UINT16 kStringSunday = 0x3C;

// The digits typed into the focused field, or the value just stepped.
static CHAR16 gTimeEditBuffer[3];
// Holds a four-digit year and its terminator. Like the time buffer it is shared by all controls of
// its kind and means something only while one is Active.
static CHAR16 gDateEditBuffer[5];

// "%d" (or "%04d" when `four`) of a value into a buffer of `room` characters.
static VOID FormatDecimal(UINTN value, BOOLEAN four, CHAR16 *buffer, UINTN room) {
  // Digits are collected lowest first and copied out in reverse. With four set, 987 is collected
  // as 7, 8, 9, then padded with 0, and comes out as "0987".
  CHAR16 digits[8];
  UINTN count = 0;
  // Testing at the end makes a value of 0 give "0" instead of an empty string.
  do {
    digits[count++] = static_cast<CHAR16>(u'0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 7);
  while (four && count < 4) {
    digits[count++] = u'0';
  }
  UINTN n = 0;
  // One place is kept for the terminator, so digits that do not fit are dropped from the low end:
  // 123 with room for 3 characters gives "12".
  while (count != 0 && n + 1 < room) {
    buffer[n++] = digits[--count];
  }
  buffer[n] = 0;
}

static UINTN ParseDecimal(const CHAR16 *text) {
  // Stops at the first character that is not a digit; an empty buffer gives 0.
  UINTN value = 0;
  for (; *text >= u'0' && *text <= u'9'; text++) {
    value = value * 10 + static_cast<UINTN>(*text - u'0');
  }
  return value;
}

UINT8 GetDayOfWeek(const EFI_TIME *date) {
  INT32 month = date->Month, year = date->Year;
  // March counts as month 1, and January and February as months 11 and 12 of the year before,
  // which puts the leap day at the end of the year. For 29 February 2024, m is 12, c is 20 and r
  // is 23, so the sum is 29 + 31 + 23 + 5 + 5 + 100 = 193, and 193 % 7 = 4 is Thursday, with
  // Sunday as 0.
  INT32 m = month > 2 ? month - 2 : month + 10;
  if (month <= 2) {
    year -= 1;
  }
  const INT32 c = year / 100, r = year % 100;
  INT32 day = (date->Day + (13 * m - 1) / 5 + r + r / 4 + c / 4 + 5 * c) % 7;
  return static_cast<UINT8>(day < 0 ? day + 7 : day);
}

// Stands in the Draw slots that the board's overrides switch off.
EFI_STATUS ControlDrawUnsupported(OBJECT *) { return EFI_UNSUPPORTED; }

static UINT8 StorageBits(const CONTROL *c) {
  const UINT8 *op = ControlOpCode(c);
  // The low seven bits of byte 1 are the op-code's length; the top bit is a separate flag. An
  // op-code too short to have byte 13 counts as variable storage, the value 0.
  return op != nullptr && (op[1] & 0x7F) > 13 ? static_cast<UINT8>(op[13] & 0x30) : 0;
}

// Colours shared by date and time.
template <typename T>
static VOID LoadColors(T *control) {
  // The colours are copied when the control is initialised, so a later palette change is not seen
  // until it is initialised again.
  QUESTION_COLORS colors;
  GetQuestionColors(&colors);
  control->Control.Foreground = colors.Foreground;
  control->Control.Background = colors.Background;
  control->NormalForeground = colors.Foreground;
  control->FocusForeground = colors.FocusForeground;
  control->ValueForeground = colors.ValueForeground;
  control->FocusedValueForeground = colors.FocusedValueForeground;
  control->FocusedValueBackground = colors.FocusedValueBackground;
}

// The prompt and, when the state lets it be drawn, *grey; EFI_UNSUPPORTED
// for a control that is not shown.
template <typename T>
static EFI_STATUS DrawPromptPart(T *control, BOOLEAN *grey) {
  CONTROL *c = &control->Control;
  const UINT8 condition = EvaluateControlCondition(&c->ControlInfo);
  if (condition != COND_SHOWN && condition != COND_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  *grey = condition == COND_GRAYED_OUT;
  UINT8 foreground = c->HasFocus ? control->FocusForeground : control->NormalForeground;
  // Grey wins over the focus colour, so a greyed-out prompt looks the same with or without focus.
  if (*grey) {
    foreground = kGreyForeground;
  }
  const UINTN v = control->ValueColumn;
  return DrawControlPrompt(c, GetIfrPromptId(ControlOpCode(c)), v > c->Left ? v - c->Left : 1,
                           static_cast<UINT8>(foreground | c->Background));
}

template <typename T>
static UINT8 ValueAttribute(const T *control, BOOLEAN grey) {
  return static_cast<UINT8>((grey ? kGreyForeground : control->ValueForeground) | control->Control.Background);
}
template <typename T>
static UINT8 FocusedAttribute(const T *control) {
  return static_cast<UINT8>(control->FocusedValueForeground | control->FocusedValueBackground);
}

template <typename T>
static EFI_STATUS SetFocusOf(CONTROL *c, BOOLEAN focus) {
  // Focus is refused unless the control is fully shown; a greyed-out one cannot take it.
  if (focus && EvaluateControlCondition(&c->ControlInfo) != COND_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  // Focusing a control that already has focus must not send the user back to the first field,
  // which the lines below would do.
  if (focus && c->HasFocus) {
    return EFI_SUCCESS;
  }
  c->HasFocus = focus ? 1 : 0;
  reinterpret_cast<T *>(c)->FocusedField = 0;
  return EFI_SUCCESS;
}

// The action of a key, or of a pointer event: a select counts inside the
// rectangle (on the control's row alone for the board handlers); *other
// is set for a pointer event that is not such a select.
static ENGINE_ACTION_CODE KeyOrSelect(const CONTROL *c, const ACTION_DATA *action, BOOLEAN rowOnly, BOOLEAN *other) {
  *other = FALSE;
  if (action->Source == ACTION_SOURCE_KEY) {
    return MapKeyToAction(&action->Event.Key);
  }
  // Whatever is not a key is read as a pointer event here, so timer ticks must be filtered out
  // beforehand, as ValueControlAction does.
  const POINTER_EVENT_RECORD &p = action->Event.Pointer;
  const BOOLEAN inside = rowOnly ? p.Row == c->Top : PointerInsideControl(c, p);
  if (inside && MapClickToAction(&p) == ENGINE_ACTION_SELECT) {
    return ENGINE_ACTION_SELECT;
  }
  *other = TRUE;
  return ENGINE_ACTION_NONE;
}

// Keeps the last `keep` digits typed into a field's buffer.
static VOID RollDigit(CHAR16 *buffer, UINTN keep, CHAR16 digit) {
  UINTN length = StringLength(buffer);
  // A full buffer drops its oldest digit: "12" with keep 2 and a typed 5 becomes "25". The buffer
  // needs keep + 1 characters, which the sizes 3 and 5 above provide.
  if (length >= keep) {
    memmove(buffer, buffer + (length - keep + 1), (keep - 1) * sizeof(CHAR16));
    length = keep - 1;
  }
  buffer[length] = digit;
  buffer[length + 1] = 0;
}

// The form callback after a write of a date or time kept in a variable.
static VOID AfterWrite(CONTROL *c) {
  // The callback runs only for interactive questions whose storage bits are 0; clock and wake-up
  // time writes go without it.
  if ((c->ControlInfo.Flags & CONTROL_FLAG_INTERACTIVE) != 0 && StorageBits(c) == 0) {
    (void)CallControlCallback(&c->ControlInfo, c->ControlInfo.QuestionId, 0, CALLBACK_KIND_CHANGING);
  }
}

// ---- Time ----

static EFI_STATUS TimeCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(TIME_CONTROL), &gControlMethods, &gTimeMethods);
}

static EFI_STATUS TimeDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  // The base class must not free the record yet, since the EFI_TIME it points to is released next.
  gControlMethods.Destroy(object, FALSE);
  FreePoolAndClear(&reinterpret_cast<TIME_CONTROL *>(object)->Time);
  if (freeRecord) {
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS TimeInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  TIME_CONTROL *time = reinterpret_cast<TIME_CONTROL *>(object);
  CONTROL *c = &time->Control;
  // A help id already set by the caller is kept; only a missing one is taken from the op-code.
  if (c->ControlInfo.HelpId == 0) {
    c->ControlInfo.HelpId = GetIfrHelpId(ControlOpCode(c));
  }
  time->FocusedField = 0;
  time->RefreshCountdown = ControlRefreshInterval(c->ControlInfo);
  c->HasFocus = 0;
  c->Active = 0;
  time->ValueColumn = gLabelColumns;
  // Frees the buffer of an earlier initialisation, so that initialising twice does not leak it.
  FreePoolAndClear(&time->Time);
  time->Time = static_cast<EFI_TIME *>(AllocZeroedPool(sizeof(EFI_TIME)));
  if (time->Time == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  LoadColors(time);
  return EFI_SUCCESS;
}

static UINT8 TimeField(const EFI_TIME *t, UINT8 field) {
  return field == 0 ? t->Hour : field == 1 ? t->Minute : t->Second;
}

static EFI_STATUS TimeDraw(OBJECT *object) {
  TIME_CONTROL *time = reinterpret_cast<TIME_CONTROL *>(object);
  CONTROL *c = &time->Control;
  if (time->Time == nullptr) {
    return EFI_NOT_READY;
  }
  // During an edit the stored value is not read again, so the fields stay as they were when the
  // edit began.
  if (!c->Active) {
    (void)ReadDateTimeQuestion(&c->ControlInfo, time->Time);
  }
  BOOLEAN grey = FALSE;
  EFI_STATUS status = DrawPromptPart(time, &grey);
  if (EFI_ERROR(status)) {
    return status;
  }
  const UINTN at = c->Left + time->ValueColumn;
  // The digits go into the gaps of this template, three columns apart: with the bracket at column
  // 30, the hour is at 31, the minute at 34 and the second at 37.
  DrawString(at, c->Top, u"[  :  :  ]", ValueAttribute(time, grey));
  for (UINT8 field = 0; field < 3; field++) {
    CHAR16 digits[5];
    const BOOLEAN focused = c->HasFocus && field == time->FocusedField && !grey;
    // Only the focused field shows the edit buffer, and only while Active. A greyed-out control
    // shows no field as focused.
    const CHAR16 *shown = focused && c->Active ? gTimeEditBuffer : FormatTwoDigits(TimeField(time->Time, field), digits);
    DrawString(at + 1 + 3u * field, c->Top, shown, focused ? FocusedAttribute(time) : ValueAttribute(time, grey));
  }
  MarkScreenRowsDirty(c->Top, c->Top);
  // Greyed out is reported through the status although the control has been drawn.
  return grey ? static_cast<EFI_STATUS>(COND_GRAYED_OUT) : EFI_SUCCESS;
}

static VOID SetTimeField(EFI_TIME *t, UINT8 field, UINTN value) {
  // Clamped before narrowing, as 256 would otherwise turn into 0.
  const UINT8 v = static_cast<UINT8>(value > 255 ? 255 : value);
  if (field == 0) {
    t->Hour = v;
  } else if (field == 1) {
    t->Minute = v;
  } else {
    t->Second = v;
  }
}

static VOID CommitTime(TIME_CONTROL *time) {
  CONTROL *c = &time->Control;
  // With no edit open the buffer may hold old text, so nothing is written. That makes it harmless
  // to call this on every way out of a field.
  if (!c->Active) {
    return;
  }
  SetTimeField(time->Time, time->FocusedField, ParseDecimal(gTimeEditBuffer));
  // The old value has to be saved before the write replaces it in storage.
  SaveControlOldValue(&c->ControlInfo);
  (void)WriteDateTimeQuestion(&c->ControlInfo, time->Time);
  AfterWrite(c);
  // Editing ends whatever the write returned, and the next draw reads storage again.
  c->Active = 0;
}

// The key handling of the time; `rowOnly` for the board's copy, whose
// pointer select counts anywhere on the control's row.
static EFI_STATUS TimeKeys(TIME_CONTROL *time, ACTION_DATA *action, BOOLEAN rowOnly) {
  CONTROL *c = &time->Control;
  // A read-only question refuses even moves between its fields.
  if ((c->ControlInfo.Flags & CONTROL_FLAG_READ_ONLY) != 0 || time->Time == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (!c->Active) {
    (void)ReadDateTimeQuestion(&c->ControlInfo, time->Time);
  }
  BOOLEAN otherPointer = FALSE;
  const ENGINE_ACTION_CODE code = KeyOrSelect(c, action, rowOnly, &otherPointer);
  // A click elsewhere finishes the edit but is reported as not handled.
  if (otherPointer) {
    CommitTime(time);
    return EFI_UNSUPPORTED;
  }
  switch (code) {
    case ENGINE_ACTION_PREVIOUS:
      CommitTime(time);
      // Moves wrap around: back from the hour is the second, and forward from the second is the
      // hour. The commit must come first, because it writes to the field focused at that moment.
      time->FocusedField = static_cast<UINT8>(time->FocusedField == 0 ? 2 : time->FocusedField - 1);
      return EFI_SUCCESS;
    case ENGINE_ACTION_SELECT:
    case ENGINE_ACTION_NEXT:
      CommitTime(time);
      time->FocusedField = static_cast<UINT8>(time->FocusedField >= 2 ? 0 : time->FocusedField + 1);
      return EFI_SUCCESS;
    case ENGINE_ACTION_INCREMENT:
    case ENGINE_ACTION_DECREMENT: {
      // Typed digits are stored first and read back, so the step starts from the stored value and
      // not from the one before the typing.
      CommitTime(time);
      (void)ReadDateTimeQuestion(&c->ControlInfo, time->Time);
      // Steps wrap within the field: hour 23 goes up to 0 and minute 0 down to 59. A stored value
      // above the top, such as minute 75, goes to 0 upwards and to 59 downwards.
      const UINTN top = time->FocusedField == 0 ? 23 : 59;
      UINTN value = TimeField(time->Time, time->FocusedField);
      if (code == ENGINE_ACTION_INCREMENT) {
        value = value >= top ? 0 : value + 1;
      } else {
        value = value == 0 || value > top ? top : value - 1;
      }
      SetTimeField(time->Time, time->FocusedField, value);
      // The buffer must match the stepped value, because the control stays Active and the next
      // commit parses the buffer and writes it once more.
      FormatTwoDigits(value, gTimeEditBuffer);
      SaveControlOldValue(&c->ControlInfo);
      (void)WriteDateTimeQuestion(&c->ControlInfo, time->Time);
      AfterWrite(c);
      c->Active = 1;
      return EFI_SUCCESS;
    }
    case ENGINE_ACTION_ABORT:
      // Abort belongs to this control only during an edit; otherwise it is left unhandled. It
      // drops the buffer, while steps already written stay written.
      if (!c->Active) {
        return EFI_UNSUPPORTED;
      }
      c->Active = 0;
      gTimeEditBuffer[0] = 0;
      return EFI_SUCCESS;
    case ENGINE_ACTION_NUMERIC:
      // The first digit rolls into the current value: minute 30 shows "04" after a 4 and "45"
      // after a following 5. Nothing is written until a commit.
      if (!c->Active) {
        c->Active = 1;
        FormatDecimal(TimeField(time->Time, time->FocusedField), FALSE, gTimeEditBuffer, 3);
      }
      RollDigit(gTimeEditBuffer, 2, action->Event.Key.UnicodeChar);
      return c->Object.Methods->Draw(&c->Object);
    default:
      CommitTime(time);
      return EFI_UNSUPPORTED;
  }
}

// A refresh tick, then the keys of a focused control; `board` chooses the
// board's variant of the key handling.
template <typename T, EFI_STATUS (*Keys)(T *, ACTION_DATA *, BOOLEAN), BOOLEAN board>
static EFI_STATUS ValueControlAction(OBJECT *object, ACTION_DATA *action) {
  T *control = reinterpret_cast<T *>(object);
  if (action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Ticks are handled before the focus test, so controls without focus are refreshed too.
  if (action->Source == ACTION_SOURCE_TIMER) {
    return ValueControlTick(&control->Control, &control->RefreshCountdown);
  }
  if (!control->Control.HasFocus) {
    return EFI_UNSUPPORTED;
  }
  return Keys(control, action, board);
}

static constexpr auto TimeHandleAction = ValueControlAction<TIME_CONTROL, TimeKeys, FALSE>;
static constexpr auto BoardTimeHandleAction = ValueControlAction<TIME_CONTROL, TimeKeys, TRUE>;

static EFI_STATUS TimeHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  return PromptColumnHeight(control, reinterpret_cast<TIME_CONTROL *>(control)->ValueColumn, frame, height);
}

// Not constant, because InstallDateTimeControlOverrides swaps the HandleAction slot here. A swap
// affects every time control that uses this table.
CONTROL_METHODS gTimeMethods = {
    {TimeCreate, TimeDestroy, TimeInitialize, TimeDraw, TimeHandleAction, InheritSetCallbackUnsupported},
    SetFocusOf<TIME_CONTROL>, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, TimeHeight,
};

// ---- Date ----

static EFI_STATUS DateCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(DATE_CONTROL), &gControlMethods, &gDateMethods);
}

// The date control owns no further allocation, so the base class can free the record straight
// away.
static EFI_STATUS DateDestroy(OBJECT *object, BOOLEAN freeRecord) { return gControlMethods.Destroy(object, freeRecord); }

static EFI_STATUS DateInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  DATE_CONTROL *date = reinterpret_cast<DATE_CONTROL *>(object);
  CONTROL *c = &date->Control;
  if (c->ControlInfo.HelpId == 0) {
    c->ControlInfo.HelpId = GetIfrHelpId(ControlOpCode(c));
  }
  date->FocusedField = 0;
  date->RefreshCountdown = ControlRefreshInterval(c->ControlInfo);
  c->HasFocus = 0;
  c->Active = 0;
  date->ValueColumn = gLabelColumns;
  LoadColors(date);
  return EFI_SUCCESS;
}

static UINTN DateField(const EFI_TIME &t, UINT8 field) {
  // The field order is that of the screen: month, day, year.
  return field == 0 ? t.Month : field == 1 ? t.Day : t.Year;
}

static VOID SetDateField(EFI_TIME *t, UINT8 field, UINTN value) {
  if (field == 0) {
    t->Month = static_cast<UINT8>(value > 255 ? 255 : value);
  } else if (field == 1) {
    t->Day = static_cast<UINT8>(value > 255 ? 255 : value);
  } else {
    t->Year = static_cast<UINT16>(value > 0xFFFF ? 0xFFFF : value);
  }
}

static EFI_STATUS DateDraw(OBJECT *object) {
  DATE_CONTROL *date = reinterpret_cast<DATE_CONTROL *>(object);
  CONTROL *c = &date->Control;
  // Read on every draw, even during an edit; the typed digits live only in gDateEditBuffer. The
  // zeroed start gives the fields defined values before the read.
  EFI_TIME t = {};
  (void)ReadDateTimeQuestion(&c->ControlInfo, &t);
  BOOLEAN grey = FALSE;
  EFI_STATUS status = DrawPromptPart(date, &grey);
  if (EFI_ERROR(status)) {
    return status;
  }
  // The weekday names come from the setup program's own strings, not from the package of the
  // question being drawn.
  CHAR16 *weekday = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF),
                                  static_cast<EFI_STRING_ID>(kStringSunday + GetDayOfWeek(&t)), nullptr);
  const CHAR16 *name = weekday != nullptr ? weekday : u" ";
  const UINTN nameLength = StringLength(name);
  // The bracket, the name and the 12 characters copied below need nameLength + 13 places. The copy
  // brings no terminator, which comes from the zeroed allocation.
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool((nameLength + 16) * sizeof(CHAR16)));
  if (text == nullptr) {
    FreePoolAndClear(&weekday);
    return EFI_OUT_OF_RESOURCES;
  }
  text[0] = u'[';
  memcpy(text + 1, name, nameLength * sizeof(CHAR16));
  memcpy(text + 1 + nameLength, u" XX/XX/XXXX]", 12 * sizeof(CHAR16));
  const UINTN at = c->Left + date->ValueColumn;
  DrawString(at, c->Top, text, ValueAttribute(date, grey));
  // A shorter weekday name than the one drawn before leaves no tail: the
  // rest of the control's row is blanked, as the choice controls do.
  const UINTN end = at + StringCells(text), right = static_cast<UINTN>(c->Left) + c->Width;
  if (right > end) {
    FillScreenRect(end, c->Top, right - end, 1, ValueAttribute(date, grey));
  }
  // Skips the bracket and the space around the weekday, counted in cells because a character may
  // be wider than one. With the bracket at column 30 and a name of 3 cells, the month is at 35,
  // the day at 38 and the year at 41. The name may be the weekday string itself, so that is freed
  // only afterwards.
  const UINTN first = at + StringCells(name) + 2;
  FreePoolAndClear(&text);
  FreePoolAndClear(&weekday);
  const UINTN offsets[3] = {0, 3, 6};
  for (UINT8 field = 0; field < 3; field++) {
    CHAR16 digits[8];
    const UINTN value = DateField(t, field);
    // A short year needs leading zeros to cover the four X characters of the template: 987 is
    // drawn as "0987".
    if (field == 2 && value <= 999) {
      FormatDecimal(value, TRUE, digits, 8);
    } else {
      FormatTwoDigits(value, digits);
    }
    const BOOLEAN focused = c->HasFocus && field == date->FocusedField && !grey;
    const CHAR16 *shown = focused && c->Active ? gDateEditBuffer : digits;
    DrawString(first + offsets[field], c->Top, shown, focused ? FocusedAttribute(date) : ValueAttribute(date, grey));
  }
  MarkScreenRowsDirty(c->Top, c->Top);
  return grey ? static_cast<EFI_STATUS>(COND_GRAYED_OUT) : EFI_SUCCESS;
}

static VOID FieldIntoBuffer(UINT8 field, UINTN value) {
  FormatDecimal(value, field == 2, gDateEditBuffer, 5);
  // Month and day are padded to two digits as they are when drawn, so 7 becomes "07"; the year
  // already has four.
  if (field != 2 && value < 10) {
    FormatTwoDigits(value, gDateEditBuffer);
  }
}

static VOID CommitDate(DATE_CONTROL *date, EFI_TIME *t) {
  CONTROL *c = &date->Control;
  if (!c->Active) {
    return;
  }
  // Only the focused field comes from the buffer. The other two are written as they stand in t, so
  // the caller must have read t just before.
  SetDateField(t, date->FocusedField, ParseDecimal(gDateEditBuffer));
  SaveControlOldValue(&c->ControlInfo);
  (void)WriteDateTimeQuestion(&c->ControlInfo, t);
  AfterWrite(c);
  c->Active = 0;
}

// One '+' or '-' on the focused field, with the corrections of a refused
// write (a day past the month's end, then the year moved back).
static VOID StepDate(DATE_CONTROL *date, EFI_TIME *t, BOOLEAN up) {
  CONTROL *c = &date->Control;
  const UINT8 field = date->FocusedField;
  UINTN value = DateField(*t, field);
  if (field == 0) {
    // Each field wraps on its own without carrying: month 12 goes up to 1 with the year unchanged,
    // day 1 goes down to 31, and the year runs from 0 to 9999.
    value = up ? (value >= 12 ? 1 : value + 1) : (value <= 1 ? 12 : value - 1);
  } else if (field == 1) {
    value = up ? (value >= 31 ? 1 : value + 1) : (value <= 1 ? 31 : value - 1);
  } else {
    value = up ? (value + 1 >= 10000 ? 0 : value + 1) : (value == 0 ? 9999 : value - 1);
  }
  SetDateField(t, field, value);
  FieldIntoBuffer(field, value);
  SaveControlOldValue(&c->ControlInfo);
  EFI_STATUS status = WriteDateTimeQuestion(&c->ControlInfo, t);
  // Upwards, a refused date is tried again with day 1: 31 January with the month stepped up is
  // refused as 31 February and becomes 1 February. If that is refused too, the day was not the
  // cause, and the year is moved back by one.
  if (up && EFI_ERROR(status)) {
    t->Day = 1;
    if (field == 1) {
      FieldIntoBuffer(1, 1);
    }
    status = WriteDateTimeQuestion(&c->ControlInfo, t);
    if (EFI_ERROR(status)) {
      t->Year = static_cast<UINT16>(t->Year == 0 ? 0 : t->Year - 1);
      FormatDecimal(t->Year, TRUE, gDateEditBuffer, 5);
      status = WriteDateTimeQuestion(&c->ControlInfo, t);
    }
  } else if (!up) {
    // Downwards, the day shrinks until the date is accepted: 31 March with the month stepped down
    // tries 31, 30 and 29 February and ends at 28 in a common year, or at 29 in a leap year. Going
    // below 28 would not help, as every month has that day.
    while (EFI_ERROR(status) && t->Day >= 29) {
      t->Day = static_cast<UINT8>(t->Day - 1);
      // While the day is being edited, the buffer follows the corrections, or the next commit
      // would write the refused day again.
      if (field == 1) {
        FieldIntoBuffer(1, t->Day);
      }
      status = WriteDateTimeQuestion(&c->ControlInfo, t);
    }
    // Still refused with a day every month has, so the year is taken as out of range and moved up
    // again.
    if (EFI_ERROR(status)) {
      t->Year = static_cast<UINT16>(t->Year + 1);
      FormatDecimal(t->Year, TRUE, gDateEditBuffer, 5);
      status = WriteDateTimeQuestion(&c->ControlInfo, t);
    }
  }
  // The form callback runs only if one of the attempts was stored.
  if (!EFI_ERROR(status)) {
    AfterWrite(c);
  }
}

// The key handling of the date; `board` for the board's copy: a pointer
// select on the control's row, steps written directly, typed digits never
// committed, and Enter, Tab and Shift+Tab only moving the field.
static EFI_STATUS DateKeys(DATE_CONTROL *date, ACTION_DATA *action, BOOLEAN board) {
  CONTROL *c = &date->Control;
  if ((c->ControlInfo.Flags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_UNSUPPORTED;
  }
  // Read for each event, since the control keeps no copy of its own; commits and steps below start
  // from these values.
  EFI_TIME t = {};
  (void)ReadDateTimeQuestion(&c->ControlInfo, &t);
  BOOLEAN otherPointer = FALSE;
  const ENGINE_ACTION_CODE code = KeyOrSelect(c, action, board, &otherPointer);
  if (otherPointer) {
    if (!board) {
      CommitDate(date, &t);
    }
    return EFI_UNSUPPORTED;
  }
  switch (code) {
    case ENGINE_ACTION_PREVIOUS:
      // The board's variant drops typed digits when the field is left, so only steps reach storage
      // there.
      if (!board) {
        CommitDate(date, &t);
      }
      date->FocusedField = static_cast<UINT8>(date->FocusedField == 0 ? 2 : date->FocusedField - 1);
      return EFI_SUCCESS;
    case ENGINE_ACTION_SELECT:
    case ENGINE_ACTION_NEXT:
      if (!board) {
        CommitDate(date, &t);
      }
      date->FocusedField = static_cast<UINT8>(date->FocusedField >= 2 ? 0 : date->FocusedField + 1);
      return EFI_SUCCESS;
    case ENGINE_ACTION_INCREMENT:
    case ENGINE_ACTION_DECREMENT:
      if (!board) {
        // The commit closes the edit and the read after it picks up what storage accepted, so the
        // step builds on that.
        CommitDate(date, &t);
        (void)ReadDateTimeQuestion(&c->ControlInfo, &t);
      }
      StepDate(date, &t, code == ENGINE_ACTION_INCREMENT);
      // The usual variant stays Active and shows the stepped value from the buffer; the board's
      // ends the edit at once because the step is already written.
      c->Active = board ? 0 : 1;
      return EFI_SUCCESS;
    case ENGINE_ACTION_ABORT:
      if (!c->Active) {
        return EFI_UNSUPPORTED;
      }
      c->Active = 0;
      gDateEditBuffer[0] = 0;
      return EFI_SUCCESS;
    case ENGINE_ACTION_NUMERIC:
      // The year starts with all four digits in the buffer: typing 2, 0, 2, 5 over 2024 shows
      // "0242", "2420", "4202" and then "2025".
      if (!c->Active) {
        c->Active = 1;
        gDateEditBuffer[0] = 0;
        FormatDecimal(DateField(t, date->FocusedField), date->FocusedField == 2, gDateEditBuffer, 5);
      }
      RollDigit(gDateEditBuffer, date->FocusedField == 2 ? 4 : 2, action->Event.Key.UnicodeChar);
      return c->Object.Methods->Draw(&c->Object);
    default:
      if (!board) {
        CommitDate(date, &t);
      }
      return EFI_UNSUPPORTED;
  }
}

static constexpr auto DateHandleAction = ValueControlAction<DATE_CONTROL, DateKeys, FALSE>;
static constexpr auto BoardDateHandleAction = ValueControlAction<DATE_CONTROL, DateKeys, TRUE>;

static EFI_STATUS DateHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  return PromptColumnHeight(control, reinterpret_cast<DATE_CONTROL *>(control)->ValueColumn, frame, height);
}

// Draw and HandleAction are the two slots the board's overrides replace in this table.
CONTROL_METHODS gDateMethods = {
    {DateCreate, DateDestroy, DateInitialize, DateDraw, DateHandleAction, InheritSetCallbackUnsupported},
    SetFocusOf<DATE_CONTROL>, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, DateHeight,
};

// ---- The board's overrides ----

// Only refresh ticks: the board's numeric questions are not edited here.
static EFI_STATUS BoardNumericHandleAction(OBJECT *object, ACTION_DATA *action) {
  NUMERIC_CONTROL *numeric = reinterpret_cast<NUMERIC_CONTROL *>(object);
  // Anything but a tick is refused, keys included, while the value goes on being refreshed from
  // storage.
  if (action == nullptr || action->Source != ACTION_SOURCE_TIMER) {
    return EFI_UNSUPPORTED;
  }
  return ValueControlTick(&numeric->Edit.Control, &numeric->RefreshCountdown);
}

// The slots the overrides replace, as they were before the first install.
static struct {
  // Tells whether the saved pointers are valid; without it, removal would put null pointers into
  // the tables.
  BOOLEAN Installed;
  decltype(gDateMethods.Draw) DateDraw;
  decltype(gDateMethods.HandleAction) DateAction, TimeAction, NumericAction;
  decltype(gNumericMethods.Draw) NumericDraw;
} gReplacedSlots;

UINT64 InstallDateTimeControlOverrides(UINT64, UINT64) {
  // Only the first install saves the slots. A second one would save the overrides as the
  // originals, and removal could no longer bring those back.
  if (!gReplacedSlots.Installed) {
    gReplacedSlots = {TRUE, gDateMethods.Draw, gDateMethods.HandleAction, gTimeMethods.HandleAction,
                      gNumericMethods.HandleAction, gNumericMethods.Draw};
  }
  // The change acts on the shared tables, so it reaches controls that already exist. The time
  // control keeps its own drawing and changes only its key handling.
  gDateMethods.Draw = ControlDrawUnsupported;
  gDateMethods.HandleAction = BoardDateHandleAction;
  gTimeMethods.HandleAction = BoardTimeHandleAction;
  gNumericMethods.Draw = ControlDrawUnsupported;
  gNumericMethods.HandleAction = BoardNumericHandleAction;
  // The result is the address of the refusing draw function as an integer, not a status code.
  return reinterpret_cast<UINT64>(&ControlDrawUnsupported);
}

VOID RemoveDateTimeControlOverrides() {
  if (!gReplacedSlots.Installed) {
    return;
  }
  gDateMethods.Draw = gReplacedSlots.DateDraw;
  gDateMethods.HandleAction = gReplacedSlots.DateAction;
  gTimeMethods.HandleAction = gReplacedSlots.TimeAction;
  gNumericMethods.Draw = gReplacedSlots.NumericDraw;
  gNumericMethods.HandleAction = gReplacedSlots.NumericAction;
  // Clearing the record also clears Installed, so a later install saves the slots afresh and a
  // second removal does nothing.
  memset(&gReplacedSlots, 0, sizeof(gReplacedSlots));
}
