// Callbacks of one control and of all interactive controls: the callback
// value built from the question's storage, the answer written back, the
// kept old value and new string (see form_callbacks.h).
#include <cstring>

#include "action_request_seams.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_seams.h"
#include "form_tables.h"
#include "ifr_expression_services.h"
#include "ifr_scope_walk.h"
#include "post_time_calls.h"
#include "uefi/hii/ifr.h"

namespace {

constexpr UINT64 CONTROL_HANDLE_NONE = ~0ull;

// Where a question's value lives and how it is sent; captured before the
// call because a form update the driver causes may replace the control.
struct CALLBACK_TARGET {
  UINT64 HiiHandle;
  UINT32 VariableIndex;
  UINT16 Type;
  UINT8 Op;        // statement op-code, 0 without a statement
  BOOLEAN Stored;  // the question has varstore storage
  UINT16 Offset;
  UINT32 Width;    // storage width in bytes
  UINT8 SizeBits;  // ONE_OF and NUMERIC
  UINT16 ActionString;
};

// Characters of a zero-terminated string.
UINTN CharCount(const CHAR16 *text) {
  UINTN count = 0;
  while (text[count] != 0) count++;
  return count;
}

bool AllZero(const UINT8 *bytes, UINTN size) {
  for (UINTN i = 0; i < size; i++) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The statement op-code of a control; null when it has none.
const UINT8 *StatementOf(const CONTROL_INFO *control) {
  return reinterpret_cast<const UINT8 *>(static_cast<UINTN>(control->Statement));
}

// The browser action of an engine callback kind; false for unknown kinds.
bool BrowserActionOf(UINT32 kind, EFI_BROWSER_ACTION *action) {
  switch (kind) {
    case CALLBACK_KIND_CHANGING: *action = EFI_BROWSER_ACTION_CHANGING; return true;
    case CALLBACK_KIND_RETRIEVE: *action = EFI_BROWSER_ACTION_RETRIEVE; return true;
    case CALLBACK_KIND_FORM_OPEN: *action = EFI_BROWSER_ACTION_FORM_OPEN; return true;
    case CALLBACK_KIND_FORM_CLOSE: *action = EFI_BROWSER_ACTION_FORM_CLOSE; return true;
    case CALLBACK_KIND_DEFAULT_STANDARD: *action = EFI_BROWSER_ACTION_DEFAULT_STANDARD; return true;
    case CALLBACK_KIND_DEFAULT_MANUFACTURING: *action = EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING; return true;
    default: return false;
  }
}

// Question op-codes: those a successful CHANGING is followed by CHANGED for.
bool IsQuestionOp(UINT8 op) {
  switch (op) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP: case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP: case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      return true;
    default:
      return false;
  }
}

// Questions whose value goes to the driver as a string id.
bool IsStringOp(UINT8 op) { return op == EFI_IFR_PASSWORD_OP || op == EFI_IFR_STRING_OP; }

// What the callback needs of a control, read from its record and its
// statement's question header. Questions of varstore 0, actions and
// references have no storage.
CALLBACK_TARGET TargetOf(const CONTROL_INFO *control) {
  CALLBACK_TARGET target = {};
  target.HiiHandle = control->HiiHandle;
  target.VariableIndex = control->VariableIndex;
  target.Type = control->Type & CONTROL_TYPE_MASK;
  target.Width = control->ValueWidth;
  const UINT8 *statement = StatementOf(control);
  if (statement == nullptr) {
    return target;
  }
  UINT8 length = statement[1] & EFI_IFR_LENGTH_MASK;
  target.Op = statement[0];
  if (length >= QUESTION_MIN_LENGTH) {
    UINT16 varStore = 0;
    memcpy(&varStore, statement + QUESTION_VARSTORE_ID, sizeof(varStore));
    memcpy(&target.Offset, statement + QUESTION_VAR_OFFSET, sizeof(target.Offset));
    target.Stored = varStore != 0 && target.Width != 0 && target.Op != EFI_IFR_ACTION_OP && target.Op != EFI_IFR_REF_OP;
  }
  if (length > QUESTION_SIZE_FLAGS) {
    target.SizeBits = statement[QUESTION_SIZE_FLAGS] & EFI_IFR_NUMERIC_SIZE;
  }
  if (target.Op == EFI_IFR_ACTION_OP && length >= 15) {
    memcpy(&target.ActionString, statement + 13, sizeof(target.ActionString));
  }
  return target;
}

// The callback value type of a statement op-code.
UINT8 ValueTypeOf(const CALLBACK_TARGET *target) {
  switch (target->Op) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_NUMERIC_OP: return target->SizeBits;
    case EFI_IFR_CHECKBOX_OP: return EFI_IFR_TYPE_BOOLEAN;
    case EFI_IFR_PASSWORD_OP: case EFI_IFR_STRING_OP: return EFI_IFR_TYPE_STRING;
    case EFI_IFR_ACTION_OP: return EFI_IFR_TYPE_OTHER;
    case EFI_IFR_REF_OP: return EFI_IFR_TYPE_REF;
    case EFI_IFR_DATE_OP: return EFI_IFR_TYPE_DATE;
    case EFI_IFR_TIME_OP: return EFI_IFR_TYPE_TIME;
    case EFI_IFR_ORDERED_LIST_OP: return EFI_IFR_TYPE_BUFFER;
    default: return EFI_IFR_TYPE_UNDEFINED;
  }
}

// Reads the question's stored bytes into a new zeroed buffer of its width
// plus a terminating character; a kept new string replaces a password's,
// and the kept old value then goes back into the cache.
EFI_STATUS ReadQuestionBytes(const CALLBACK_TARGET *target, UINT8 **bytes) {
  *bytes = static_cast<UINT8 *>(AllocZeroedPool(target->Width + sizeof(CHAR16)));
  if (*bytes == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = GetSetupValue(target->VariableIndex, target->Offset, target->Width, *bytes, 0);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(bytes);
    return status;
  }
  if (target->Op == EFI_IFR_PASSWORD_OP && gControlNewString != nullptr) {
    UINTN size = CharCount(gControlNewString) * sizeof(CHAR16);
    memset(*bytes, 0, target->Width);
    memcpy(*bytes, gControlNewString, size < target->Width ? size : target->Width);
  }
  if (gControlOldValue != nullptr) {
    UINT32 size = gControlOldValueSize < target->Width ? gControlOldValueSize : target->Width;
    SetSetupValue(target->VariableIndex, target->Offset, size, gControlOldValue);
  }
  return EFI_SUCCESS;
}

// The kept new password as the value of a question without storage.
EFI_STATUS ReadKeptPassword(const CALLBACK_TARGET *target, UINT8 **bytes) {
  UINTN size = CharCount(gControlNewString) * sizeof(CHAR16);
  *bytes = static_cast<UINT8 *>(AllocZeroedPool(size + sizeof(CHAR16)));
  if (*bytes == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  memcpy(*bytes, gControlNewString, target->Width != 0 && size > target->Width ? target->Width : size);
  return EFI_SUCCESS;
}

// Builds the callback value of a question from its stored bytes. A string
// goes to the form set's package as a new string; for a password that
// string is `*passwordId`, which the caller blanks once the driver has
// read it. Values longer than the 22-byte callback value are cut to it.
EFI_STATUS BuildValue(const CALLBACK_TARGET *target, EFI_IFR_TYPE_VALUE *value, UINT16 *passwordId) {
  memset(value, 0, sizeof(*value));
  *passwordId = HII_STRING_ID_NONE;
  if (target->Op == EFI_IFR_ACTION_OP) {
    value->string = target->ActionString;
    return EFI_SUCCESS;
  }
  const bool password = target->Op == EFI_IFR_PASSWORD_OP;
  // A password question without storage still hands the driver what was
  // typed: that is the whole point of its callback.
  const bool keptOnly = password && !target->Stored && gControlNewString != nullptr;
  if (!target->Stored && !keptOnly) {
    return EFI_SUCCESS;
  }
  UINT8 *bytes = nullptr;
  EFI_STATUS status = keptOnly ? ReadKeptPassword(target, &bytes) : ReadQuestionBytes(target, &bytes);
  if (EFI_ERROR(status)) {
    return status;
  }
  UINTN bytesSize = keptOnly ? (CharCount(reinterpret_cast<CHAR16 *>(bytes)) + 1) * sizeof(CHAR16)
                             : target->Width + sizeof(CHAR16);
  if (IsStringOp(target->Op)) {
    UINT64 id = NewHiiStringAllLanguages(target->HiiHandle, reinterpret_cast<CHAR16 *>(bytes));
    value->string = static_cast<EFI_STRING_ID>(id & 0xFFFF);
    if (password) *passwordId = value->string;
  } else {
    memcpy(value, bytes, target->Width < sizeof(*value) ? target->Width : sizeof(*value));
  }
  ZeroFreeBuffer(&bytes, bytesSize);  // may hold a password
  return EFI_SUCCESS;
}

// Overwrites the string a password was sent in, in every language, so that
// the HII database keeps no password once the driver has read it.
VOID BlankPasswordString(const CALLBACK_TARGET *target, UINT16 id) {
  if (id == 0 || id == HII_STRING_ID_NONE) return;
  (void)UpdateHiiStringAllLanguages(target->HiiHandle, id, u"");
}

// Writes the driver's answer back: a string value by its (possibly new)
// string id, encoded for protected questions; any other value as bytes.
VOID WriteBack(const CONTROL_INFO *control, const CALLBACK_TARGET *target, const EFI_IFR_TYPE_VALUE *value) {
  if (!IsStringOp(target->Op)) {
    UINT32 size = target->Width < sizeof(*value) ? target->Width : static_cast<UINT32>(sizeof(*value));
    SetSetupValue(target->VariableIndex, target->Offset, size, value);
    return;
  }
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(target->HiiHandle)),
                               value->string, nullptr);
  if (text == nullptr) {
    return;
  }
  UINT8 *buffer = static_cast<UINT8 *>(AllocZeroedPool(target->Width));
  if (buffer != nullptr) {
    UINTN size = CharCount(text) * sizeof(CHAR16);
    memcpy(buffer, text, size < target->Width ? size : target->Width);
    // A protected value is stored only encoded, never as typed.
    BOOLEAN store = TRUE;
    if (IsProtectedQuestion(control)) {
      CHAR16 *encoded = PostTime().EncodePasswordCopy(reinterpret_cast<CHAR16 *>(buffer), target->Width);
      if (encoded == nullptr) {
        store = FALSE;
      } else if (encoded != reinterpret_cast<CHAR16 *>(buffer)) {
        // A text that encodes to nothing (no random salt) is not stored:
        // an empty field would mean no password.
        memcpy(buffer, encoded, target->Width);
        store = AllZero(buffer, target->Width) ? FALSE : TRUE;
        ZeroFreeBuffer(&encoded, target->Width);
      }
    }
    if (store) SetSetupValue(target->VariableIndex, target->Offset, target->Width, buffer);
    ZeroFreeBuffer(&buffer, target->Width);  // may hold a password
  }
  ZeroFreeString(&text);
}

// One call inside a callback context of the question's handle and
// variable; gDiscardRequested is cleared first.
EFI_STATUS CallInContext(const CALLBACK_TARGET *target, UINT16 questionId, UINT8 type, EFI_IFR_TYPE_VALUE *value,
                         EFI_BROWSER_ACTION action) {
  PushCallbackContext(target->HiiHandle, target->VariableIndex);
  gDiscardRequested = 0;
  EFI_STATUS status = CallConfigAccessCallback(target->HiiHandle, questionId, type, value, action);
  PushCallbackContext(0, 0);
  return status;
}

}  // namespace

// Frees the kept old value and new string.
VOID ForgetControlEditValues() {
  // The old value of a password question is a password too.
  ZeroFreeBuffer(&gControlOldValue, gControlOldValueSize);
  gControlOldValueSize = 0;
  ZeroFreeString(&gControlNewString);
}

// See form_callbacks.h. The answer is written back only for the value that
// was read from storage: FORM_OPEN sends an undefined zero value, and
// writing it back would clear the question.
EFI_STATUS CallControlCallback(const CONTROL_INFO *control, UINT16 questionId, UINT64, UINT32 kind) {
  EFI_BROWSER_ACTION action = 0;
  if (control == nullptr || !BrowserActionOf(kind, &action)) {
    ForgetControlEditValues();
    return control == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
  }
  if (control->HiiHandle == CONTROL_HANDLE_NONE) {
    ForgetControlEditValues();
    return EFI_SUCCESS;
  }
  CALLBACK_TARGET target = TargetOf(control);
  EFI_IFR_TYPE_VALUE value;
  UINT8 type = EFI_IFR_TYPE_UNDEFINED;
  memset(&value, 0, sizeof(value));
  EFI_STATUS status = EFI_SUCCESS;
  UINT16 passwordId = HII_STRING_ID_NONE;
  if (kind != CALLBACK_KIND_FORM_OPEN) {
    type = ValueTypeOf(&target);
    status = BuildValue(&target, &value, &passwordId);
  }
  if (!EFI_ERROR(status)) {
    status = CallInContext(&target, questionId, type, &value, action);
  }
  bool answered = status == EFI_SUCCESS || status == EFI_NOT_FOUND;
  if (answered && target.Type != CONTROL_TYPE_SUBMENU && target.Stored && kind != CALLBACK_KIND_FORM_OPEN &&
      !gDiscardRequested) {
    WriteBack(control, &target, &value);
  }
  if (status == EFI_SUCCESS && kind == CALLBACK_KIND_CHANGING && IsQuestionOp(target.Op)) {
    // The change stands whatever the driver answers to CHANGED; a failure
    // is reported for the board engineer.
    ReportEngineFailure("the CHANGED callback of a form set's driver",
                        CallInContext(&target, questionId, type, &value, EFI_BROWSER_ACTION_CHANGED));
  }
  BlankPasswordString(&target, passwordId);
  ForgetControlEditValues();
  return status;
}

// CHANGING with the prompt string id as an OTHER value.
EFI_STATUS SendControlOtherCallback(const CONTROL_INFO *control, UINT16 questionId) {
  if (control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CALLBACK_TARGET target = TargetOf(control);
  EFI_IFR_TYPE_VALUE value;
  memset(&value, 0, sizeof(value));
  const UINT8 *statement = StatementOf(control);
  if (statement != nullptr && (statement[1] & EFI_IFR_LENGTH_MASK) >= 4) {
    memcpy(&value.string, statement + 2, sizeof(value.string));
  }
  return CallInContext(&target, questionId, EFI_IFR_TYPE_OTHER, &value, EFI_BROWSER_ACTION_CHANGING);
}

// Keeps a copy of the cached value of an interactive control with storage.
VOID SaveControlOldValue(CONTROL_INFO *control) {
  ZeroFreeBuffer(&gControlOldValue, gControlOldValueSize);
  gControlOldValueSize = 0;
  if (control == nullptr || (control->Flags & CONTROL_FLAG_INTERACTIVE) == 0) {
    return;
  }
  CALLBACK_TARGET target = TargetOf(control);
  if (!target.Stored) {
    return;
  }
  gControlOldValue = static_cast<UINT8 *>(AllocZeroedPool(target.Width));
  if (gControlOldValue == nullptr) {
    return;
  }
  if (EFI_ERROR(GetSetupValue(target.VariableIndex, target.Offset, target.Width, gControlOldValue, 0))) {
    ZeroFreeBuffer(&gControlOldValue, target.Width);
    return;
  }
  gControlOldValueSize = target.Width;
}

// Keeps the new string of an interactive control in a buffer of its
// storage width and a terminating character (a shorter string is padded
// with zeros rather than read past its end).
VOID SetControlNewValue(const CONTROL_INFO *control, const CHAR16 *string) {
  ZeroFreeString(&gControlNewString);
  if (control == nullptr || string == nullptr || (control->Flags & CONTROL_FLAG_INTERACTIVE) == 0) {
    return;
  }
  UINT32 width = control->ValueWidth;
  gControlNewString = static_cast<CHAR16 *>(AllocZeroedPool(width + sizeof(CHAR16)));
  if (gControlNewString == nullptr) {
    return;
  }
  UINTN size = CharCount(string) * sizeof(CHAR16);
  memcpy(gControlNewString, string, size < width ? size : width);
}

// Every interactive control of every page with an HII handle. Pages are
// looked up again after each call: a driver's form update may replace them.
VOID CallAllControlCallbacks(UINT32 kind) {
  UINT8 active = gFormCallbackActive;
  gFormCallbackActive = 1;
  for (UINT32 number = 0; number < FinishedPageCount(); number++) {
    PAGE_INFO *page = nullptr;
    for (UINT32 i = 0; !EFI_ERROR(GetPageRecord(number, &page)) && page->HiiHandle != 0 &&
                       page->HiiHandle != PAGE_HANDLE_REPLACED && i < page->ControlCount;
         i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control == nullptr || (control->Flags & CONTROL_FLAG_INTERACTIVE) == 0) {
        continue;
      }
      ForgetControlEditValues();
      CallControlCallback(control, control->QuestionId, 0, kind);
    }
  }
  gFormCallbackActive = active;
}
