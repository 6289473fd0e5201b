// The numeric control: a NUMERIC question's value as text in its display
// base (hexadecimal, unsigned or signed decimal), typed digits committed
// on Enter and refused past the limits, and '+' / '-' steps that never
// pass them.
#include <cstring>

#include "control_condition.h"
#include "driver_runtime.h"
#include "edit_control.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "popup_selection.h"
#include "question_services.h"
#include "setup_engine.h"
#include "uefi/hii/ifr.h"

// The "ERROR" box of an out-of-range entry.
static MESSAGE_BOX_TEMPLATE gNumericErrorTemplate = {0, 0, 0, ~static_cast<UINT64>(0), 0x47, {}};

// The cast relies on Edit, its Control and that Control's Object each being the first member, so
// the object pointer and the record share one address. Moving any of them would break the methods
// in the table below.
static NUMERIC_CONTROL *AsNumeric(OBJECT *object) { return reinterpret_cast<NUMERIC_CONTROL *>(object); }
static CONTROL *AsControl(NUMERIC_CONTROL *numeric) { return &numeric->Edit.Control; }

// The value sign-extended from its width.
static INT64 Signed(UINT64 value, UINT16 width) {
  // The cast through the narrower signed type copies the top bit upwards: 0xFF at width 1 becomes
  // -1, at width 2 it stays 255. Widths other than 1, 2 and 4 are taken as full 64-bit numbers.
  switch (width) {
    case 1:
      return static_cast<INT8>(value & 0xFF);
    case 2:
      return static_cast<INT16>(value & 0xFFFF);
    case 4:
      return static_cast<INT32>(value & 0xFFFFFFFF);
    default:
      return static_cast<INT64>(value);
  }
}

// The base decides the order of the same bits: at width 1, 0xFF <= 0x01 holds in signed display
// (-1 <= 1) and fails in the other two (255 > 1). In signed display, bits above the width are
// ignored.
BOOLEAN NumericLessOrEqual(UINT64 a, UINT64 b, UINT8 base, UINT16 width) {
  if (base == NUMERIC_BASE_SIGNED) {
    return Signed(a, width) <= Signed(b, width);
  }
  return a <= b;
}

// Both limits are inclusive, and nothing is in range when the minimum exceeds the maximum. Meant
// for values already at the question's width, as read or stepped; typed ones go through
// TypedInRange, since the signed comparison here would drop their upper bits.
static BOOLEAN InRange(const NUMERIC_CONTROL *numeric, UINT64 value) {
  return NumericLessOrEqual(numeric->Minimum, value, numeric->Base, numeric->ValueWidth) &&
         NumericLessOrEqual(value, numeric->Maximum, numeric->Base, numeric->ValueWidth);
}

// The typed text as a number of the display base, whole: false when it
// does not fit 64 bits (signed: a 64-bit signed number), so that nothing
// wraps before the limits are tested.
static BOOLEAN ParseTyped(const CHAR16 *text, UINT8 base, UINT64 *value) {
  // A minus sign counts in signed display alone; in the other bases it is a non-digit, so reading
  // stops there.
  const BOOLEAN negative = base == NUMERIC_BASE_SIGNED && text[0] == u'-';
  const UINT64 radix = base == NUMERIC_BASE_HEX ? 16 : 10;
  UINT64 magnitude = 0;
  for (const CHAR16 *at = text + (negative ? 1 : 0); *at != 0; at++) {
    UINT64 digit = 0;
    if (*at >= u'0' && *at <= u'9') {
      digit = *at - u'0';
    } else if (radix == 16 && *at >= u'a' && *at <= u'f') {
      digit = *at - u'a' + 10;
    } else if (radix == 16 && *at >= u'A' && *at <= u'F') {
      digit = *at - u'A' + 10;
    } else {
      break;  // as ParseNumberString: reading stops at the first non-digit
    }
    // Tests before multiplying whether magnitude * radix + digit still fits. In decimal,
    // 1844674407370955161 may take a 5, which gives exactly the largest 64-bit number, but a 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (magnitude > (~static_cast<UINT64>(0) - digit) / radix) {
      return FALSE;
    }
    magnitude = magnitude * radix + digit;
  }
  if (base == NUMERIC_BASE_SIGNED) {
    // Two's complement reaches one further down than up: -9223372036854775808 is accepted,
    // +9223372036854775808 is not.
    const UINT64 limit = negative ? static_cast<UINT64>(1) << 63 : (static_cast<UINT64>(1) << 63) - 1;
    if (magnitude > limit) {
      return FALSE;
    }
  }
  *value = negative ? static_cast<UINT64>(0) - magnitude : magnitude;
  // A negative number is stored as its two's complement, so "-5" gives 0xFFFFFFFFFFFFFFFB. Text
  // without a leading digit gives 0 and still succeeds. On the FALSE returns above, the caller's
  // value is left as it was.
  return TRUE;
}

// The whole typed value within the limits, compared before any cut to the
// question's width: as signed 64-bit numbers in signed display (the
// limits sign-extended from the width), else as unsigned ones that must
// also fit the width.
static BOOLEAN TypedInRange(const NUMERIC_CONTROL *numeric, UINT64 value) {
  const UINT16 width = numeric->ValueWidth;
  if (numeric->Base == NUMERIC_BASE_SIGNED) {
    // With one byte and limits -128 to 127, a typed 200 is compared as 200 and refused; cut to the
    // width first it would read as -56 and pass.
    const INT64 v = static_cast<INT64>(value);
    return Signed(numeric->Minimum, width) <= v && v <= Signed(numeric->Maximum, width);
  }
  // One byte and a typed 0x1FF leave 1 after the shift, so the entry is refused. Width 8 has to
  // skip the test, because shifting a 64-bit number by 64 is undefined.
  if (width < 8 && (value >> (8 * width)) != 0) {
    return FALSE;
  }
  return numeric->Minimum <= value && value <= numeric->Maximum;
}

// Digits are produced lowest first into a local buffer and then copied backwards: 0x2F gives 'f',
// '2' and ends as "2f". The room counts characters including the terminator; when it is short, the
// lowest digits are lost but the text is still terminated. Signed display reads the value at its
// width, the other bases print all 64 bits.
VOID FormatNumericValue(UINT64 value, UINT8 base, UINT16 width, CHAR16 *text, UINTN room) {
  if (text == nullptr || room == 0) {
    return;
  }
  // The longest result is 20 decimal digits, so the loop's stop at 23 leaves room to spare.
  CHAR16 digits[24];
  UINTN count = 0;
  BOOLEAN negative = FALSE;
  UINT64 magnitude = value;
  const UINT64 radix = base == NUMERIC_BASE_HEX ? 16 : 10;
  if (base == NUMERIC_BASE_SIGNED) {
    const INT64 s = Signed(value, width);
    negative = s < 0;
    // Negated as an unsigned number, because the most negative 64-bit value has no positive
    // counterpart and negating it as signed would overflow.
    magnitude = negative ? static_cast<UINT64>(0) - static_cast<UINT64>(s) : static_cast<UINT64>(s);
  }
  // The body runs once before the test so that zero comes out as "0" and not as an empty text.
  do {
    const UINT64 digit = magnitude % radix;
    digits[count++] = static_cast<CHAR16>(digit < 10 ? u'0' + digit : u'a' + (digit - 10));
    magnitude /= radix;
  } while (magnitude != 0 && count < 23);
  UINTN n = 0;
  if (negative && n + 1 < room) {
    text[n++] = u'-';
  }
  while (count != 0 && n + 1 < room) {
    text[n++] = digits[--count];
  }
  text[n] = 0;
}

// The extra one is the terminator, as MaximumChars counts characters alone.
static VOID FormatValue(NUMERIC_CONTROL *numeric) {
  EDIT_CONTROL &edit = numeric->Edit;
  if (edit.Text != nullptr) {
    FormatNumericValue(numeric->Value, numeric->Base, numeric->ValueWidth, edit.Text, edit.MaximumChars + 1u);
  }
}

// Reads the cached value; an out-of-range one falls back to the stored
// default; both are clamped to the limits.
static VOID ReadValue(NUMERIC_CONTROL *numeric) {
  CONTROL *c = AsControl(numeric);
  const UINT8 *op = ControlOpCode(c);
  const UINT32 index = c->ControlInfo.VariableIndex;
  const UINT32 offset = GetIfrVariableOffset(op);
  UINT64 value = 0;
  // Capped at the 8 bytes of the local number that receives the data. The number starts at zero,
  // so the bytes above a narrower value stay zero.
  const UINT16 width = numeric->ValueWidth <= 8 ? numeric->ValueWidth : 8;
  if (width != 0 && EFI_ERROR(GetSetupValue(index, offset, width, &value, 0))) {
    value = 0;
  }
  // Width 0 skips both reads, leaving 0 to be clamped. If the default can't be read, the
  // out-of-range cached value is kept for the clamp below.
  if (!InRange(numeric, value) && width != 0) {
    UINT64 stored = 0;
    if (!EFI_ERROR(GetSetupValue(index, offset, width, &stored, 1))) {
      value = stored;
    }
  }
  // The default may lie outside the limits too: with limits 10 to 50, a cached 200 and a default
  // of 60 end as 50, while a default of 20 is taken as it is. The result goes to the control and
  // its text; the cache is not rewritten here.
  if (!NumericLessOrEqual(numeric->Minimum, value, numeric->Base, numeric->ValueWidth)) {
    value = numeric->Minimum;
  } else if (!NumericLessOrEqual(value, numeric->Maximum, numeric->Base, numeric->ValueWidth)) {
    value = numeric->Maximum;
  }
  numeric->Value = value;
  FormatValue(numeric);
}

// The size is that of the whole numeric record, not of the edit control inside it, because the
// other methods cast the object to NUMERIC_CONTROL.
static EFI_STATUS NumericCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(NUMERIC_CONTROL), &gEditMethods, &gNumericMethods);
}

static EFI_STATUS NumericDestroy(OBJECT *object, BOOLEAN freeRecord) { return gEditMethods.Destroy(object, freeRecord); }

static EFI_STATUS NumericInitialize(OBJECT *object, VOID *data) {
  NUMERIC_CONTROL *numeric = AsNumeric(object);
  const CONTROL_INFO *info = static_cast<const CONTROL_INFO *>(data);
  const UINT8 *op = info != nullptr ? reinterpret_cast<const UINT8 *>(info->Statement) : nullptr;
  const UINT16 width = GetIfrStorageWidth(op);
  // Enough for the longest decimal text of each width: 4 for "-128", 6 for "-32768", 12 for the 11
  // characters of "-2147483648", 24 for the 20 of a 64-bit number. Set before the base's
  // Initialize runs, and used later as the limit when the value is formatted.
  numeric->Edit.MaximumChars = static_cast<UINT16>(width <= 1 ? 4 : 3 * width);
  EFI_STATUS status = gEditMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  numeric->Base = NUMERIC_BASE_HEX;
  // The low seven bits of an IFR opcode's second byte are its length, the top bit its scope flag.
  // Length above 13 means that byte 13, the flags of a numeric opcode, exists; otherwise the base
  // stays hexadecimal.
  if (op != nullptr && op[0] == EFI_IFR_NUMERIC_OP && (op[1] & 0x7F) > 13) {
    // The two display bits: 0x20 is hexadecimal, 0x10 unsigned decimal, and what remains is
    // treated as signed decimal.
    switch (op[13] & 0x30) {
      case 0x20:
        numeric->Base = NUMERIC_BASE_HEX;
        break;
      case 0x10:
        numeric->Base = NUMERIC_BASE_UNSIGNED;
        break;
      default:
        numeric->Base = NUMERIC_BASE_SIGNED;
        break;
    }
  }
  // Limits, width and base have to be in place before ReadValue below, which tests and clamps
  // against them and formats the text.
  numeric->Minimum = GetIfrMinimum(op);
  numeric->Maximum = GetIfrMaximum(op);
  numeric->Step = GetIfrStep(op);
  numeric->ValueWidth = width;
  numeric->Edit.Control.ControlInfo.DefaultWidth = width;
  numeric->RefreshCountdown = ControlRefreshInterval(numeric->Edit.Control.ControlInfo);
  ReadValue(numeric);
  return EFI_SUCCESS;
}

static EFI_STATUS NumericDraw(OBJECT *object) {
  NUMERIC_CONTROL *numeric = AsNumeric(object);
  // A control that isn't being edited is read afresh on each draw, so a value changed elsewhere
  // shows up. While it is active the read is skipped, as it would overwrite the digits typed so
  // far.
  if (!AsControl(numeric)->Active) {
    ReadValue(numeric);
  }
  return gEditMethods.Draw(object);
}

// Hands a synthesised key to a slot: the control's own (through its
// table) or the edit base's.
static EFI_STATUS SendKey(OBJECT *object, EFI_STATUS (*slot)(OBJECT *, ACTION_DATA *), UINT16 scanCode,
                          CHAR16 character) {
  // The record lives on this call's stack, so the slot may use it only until it returns.
  ACTION_DATA key = {};
  key.Methods = &gActionDataMethods;
  key.Source = ACTION_SOURCE_KEY;
  key.Event.Key.ScanCode = scanCode;
  key.Event.Key.UnicodeChar = character;
  return slot(object, &key);
}

// Goes through the object's own table, so the key comes back into NumericHandleAction, passes its
// read-only test again and ends in Commit. Callers here drop the status.
static EFI_STATUS SendEnter(OBJECT *object) { return SendKey(object, object->Methods->HandleAction, 0, u'\r'); }

// Enter: the typed text (the minimum for an empty one) is parsed and, in
// range, written; out of range the error box is shown and the text put back.
static EFI_STATUS Commit(NUMERIC_CONTROL *numeric) {
  CONTROL *c = AsControl(numeric);
  EDIT_CONTROL &edit = numeric->Edit;
  OBJECT *object = &c->Object;
  if (edit.Text == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // A lone '-' in signed display counts as empty, since it holds no number yet.
  const BOOLEAN empty =
      edit.Text[0] == 0 || (numeric->Base == NUMERIC_BASE_SIGNED && edit.Text[0] == u'-' && edit.Text[1] == 0);
  // Preset because an empty text skips parsing and keeps this value.
  UINT64 value = numeric->Minimum;
  const BOOLEAN parsed = empty || ParseTyped(edit.Text, numeric->Base, &value);
  // The substituted minimum is already at the question's width, so it takes the width-aware test:
  // a one-byte minimum held as 0x80 is -128 there, but TypedInRange would see 128 and refuse it.
  if (!parsed || !(empty ? InRange(numeric, value) : TypedInRange(numeric, value))) {
    (void)ShowModalMessageBox(&gNumericErrorTemplate, 1);
    if (!c->Active) {
      // A stepped value is not an edit: put the stored one back.
      ReadValue(numeric);
      return EFI_SUCCESS;
    }
    // Sent straight to the edit base. Through the control's own table, an active control would
    // commit first on this key, fail on the same text and come back here without end.
    return SendKey(object, gEditMethods.HandleAction, 0x17, 0);
  }
  // The value is stored before it is reported, because the report passes the address of this
  // field.
  numeric->Value = value;
  ReportControlValue(c, numeric->ValueWidth, &numeric->Value);
  if ((c->ControlInfo.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    (void)CallControlCallback(&c->ControlInfo, c->ControlInfo.QuestionId, 0, CALLBACK_KIND_CHANGING);
    // The callback can change the page. When the lookup no longer finds the control, the text is
    // not formatted again.
    if (LookUpControlAgain(c) == nullptr) {
      c->Active = 0;
      return EFI_SUCCESS;
    }
  }
  c->Active = 0;
  // Rewrites the text from the number, so a typed "007" shows as 7 and an empty entry as the
  // minimum.
  FormatValue(numeric);
  return EFI_SUCCESS;
}

// '+' and '-': one step, unless it would pass a limit.
static EFI_STATUS Step(NUMERIC_CONTROL *numeric, BOOLEAN up) {
  CONTROL *c = AsControl(numeric);
  EDIT_CONTROL &edit = numeric->Edit;
  const UINT8 base = numeric->Base;
  const UINT16 width = numeric->ValueWidth;
  // The step starts from the number shown in the text, not from the Value field.
  const UINT64 value = ParseNumberString(edit.Text, base);
  // Stays equal to value when no step is possible. The distance to the limit is compared with the
  // step: with maximum 10, value 8 and step 3, only 2 are left, so 8 stays instead of moving to
  // 10.
  UINT64 next = value;
  if (base == NUMERIC_BASE_SIGNED) {
    const INT64 v = Signed(value, width), limit = Signed(up ? numeric->Maximum : numeric->Minimum, width);
    const INT64 step = static_cast<INT64>(numeric->Step);
    if (up && v < limit && step > 0 && limit - v >= step) {
      next = static_cast<UINT64>(v + step);
    } else if (!up && v > limit && step > 0 && v - limit >= step) {
      next = static_cast<UINT64>(v - step);
    }
  } else if (up && value < numeric->Maximum && numeric->Maximum - value >= numeric->Step) {
    next = value + numeric->Step;
  } else if (!up && value > numeric->Minimum && value - numeric->Minimum >= numeric->Step) {
    next = value - numeric->Step;
  }
  // A signed step below zero sets all upper bits: 0 minus 1 at one byte is 0xFFFFFFFFFFFFFFFF and
  // is cut to 0xFF, the form in which the value is stored.
  if (width < 8) {
    next &= (static_cast<UINT64>(1) << (8 * width)) - 1;
  }
  // The text is written first because the Enter sent below makes Commit parse the number from it.
  FormatNumericValue(next, base, width, edit.Text, edit.MaximumChars + 1u);
  if (next != value && InRange(numeric, next)) {
    SendEnter(&c->Object);
  }
  // The control isn't active when a step begins or after its commit, so this draw reads the cache
  // again and shows what it holds.
  c->Object.Methods->Draw(&c->Object);
  return EFI_SUCCESS;
}

static EFI_STATUS NumericHandleAction(OBJECT *object, ACTION_DATA *action) {
  NUMERIC_CONTROL *numeric = AsNumeric(object);
  CONTROL *c = AsControl(numeric);
  if (action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Handled ahead of the read-only test, so a value the user can't change is still refreshed.
  if (action->Source == ACTION_SOURCE_TIMER) {
    return ValueControlTick(c, &numeric->RefreshCountdown);
  }
  (void)EvaluateControlCondition(&c->ControlInfo);
  // Tested after the condition has been evaluated, so that a change it makes to the flags counts
  // for this very action.
  if ((c->ControlInfo.Flags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_UNSUPPORTED;
  }
  ENGINE_ACTION_CODE code = ENGINE_ACTION_NONE;
  if (action->Source == ACTION_SOURCE_KEY) {
    code = MapKeyToAction(&action->Event.Key);
  } else if (action->Source == ACTION_SOURCE_POINTER) {
    code = MapClickToAction(&action->Event.Pointer);
    // A pointer event inside the control being edited, other than a select, is ignored. One
    // outside goes on to the switch and can commit the typed value.
    if (code != ENGINE_ACTION_SELECT && c->Active && PointerInsideControl(c, action->Event.Pointer)) {
      return EFI_UNSUPPORTED;
    }
  }
  switch (code) {
    case ENGINE_ACTION_LEFT:
    case ENGINE_ACTION_RIGHT:
    case ENGINE_ACTION_UP:
    case ENGINE_ACTION_DOWN:
      // The typed value is committed first, then the key is reported as unhandled, so the caller
      // can still act on it.
      if (c->Active) {
        SendEnter(object);
      }
      return EFI_UNSUPPORTED;
    case ENGINE_ACTION_SELECT:
      return Commit(numeric);
    case ENGINE_ACTION_INCREMENT:
    case ENGINE_ACTION_DECREMENT:
      // During editing the keys are text, not steps. Signed display passes them to the edit base,
      // which is how a minus sign can be typed; the other bases have no use for a sign.
      if (c->Active) {
        return numeric->Base == NUMERIC_BASE_SIGNED ? gEditMethods.HandleAction(object, action) : EFI_UNSUPPORTED;
      }
      if (numeric->Step == 0) {
        return EFI_UNSUPPORTED;
      }
      return Step(numeric, code == ENGINE_ACTION_INCREMENT);
    case ENGINE_ACTION_BACKSPACE:
      return gEditMethods.HandleAction(object, action);
    case ENGINE_ACTION_ALPHA:
    case ENGINE_ACTION_NUMERIC: {
      const CHAR16 ch = action->Event.Key.UnicodeChar;
      const BOOLEAN digit = ch >= u'0' && ch <= u'9';
      const BOOLEAN hex = (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
      // Letters a to f are accepted in hexadecimal alone; other characters are refused before they
      // reach the text.
      if (digit || (numeric->Base == NUMERIC_BASE_HEX && hex)) {
        return gEditMethods.HandleAction(object, action);
      }
      return EFI_UNSUPPORTED;
    }
    default:
      // Anything else commits a typed value first (Esc included).
      if (c->Active) {
        SendEnter(object);
      }
      // Keys with a scan code go on to the edit base after the commit.
      if (action->Event.Key.ScanCode != 0) {
        return gEditMethods.HandleAction(object, action);
      }
      return EFI_UNSUPPORTED;
  }
}

static EFI_STATUS NumericHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  return PromptColumnHeight(control, reinterpret_cast<NUMERIC_CONTROL *>(control)->Edit.ValueColumn, frame, height);
}

// This and the wrappers below look up the edit base's slot when they are called, so the table at
// the end does not depend on gEditMethods having been filled first.
static EFI_STATUS NumericSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gEditMethods.SetCallback(object, container, callback, cookie);
}
static EFI_STATUS NumericSetPosition(CONTROL *control, UINT16 left, UINT16 top) {
  return gEditMethods.SetPosition(control, left, top);
}
static EFI_STATUS NumericSetDimensions(CONTROL *control, UINT16 width, UINT16 height) {
  return gEditMethods.SetDimensions(control, width, height);
}
static EFI_STATUS NumericSetAttributes(CONTROL *control, UINT8 foreground, UINT8 background) {
  return gEditMethods.SetAttributes(control, foreground, background);
}

CONTROL_METHODS gNumericMethods = {
    {NumericCreate, NumericDestroy, NumericInitialize, NumericDraw, NumericHandleAction, NumericSetCallback},
    QuestionSetFocus, NumericSetPosition, NumericSetDimensions, NumericSetAttributes, NumericHeight,
};
