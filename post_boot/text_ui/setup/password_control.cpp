// The password control: a password question's prompt (its value is never
// shown) and the dialogue that changes it: current, new and confirmation,
// each typed into a masked edit box. Every buffer that held a typed
// password is zero-filled before it is freed.
#include <cstring>

#include "action_request_seams.h"
#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "hii_strings.h"
#include "question_controls.h"
#include "setup_engine.h"
#include "text_setup.h"
#include "hdd_security.h"
#include "passwords.h"

// Prompts of the dialogue.
constexpr UINT16 kEnterCurrentPasswordId = 0x43;
constexpr UINT16 kCreateNewPasswordId = 0x44;
constexpr UINT16 kConfirmNewPasswordId = 0x45;
// Message-box templates.
constexpr UINT32 kTemplateInvalidPassword = 11;
constexpr UINT32 kTemplateClearOldPassword = 12;
constexpr UINT32 kTemplateInvalidInputRange = 15;
// The variables whose passwords are compared upper-cased.
constexpr UINT32 kSetupPasswordVariable = 5;
constexpr UINT32 kHddPasswordVariable = 6;

// The current password, the new one and its confirmation all go through this test, so both sides
// of a comparison are folded the same way.
static BOOLEAN UpperCased(const CONTROL *control) {
  const UINT32 index = control->ControlInfo.VariableIndex;
  return index == kSetupPasswordVariable || index == kHddPasswordVariable;
}

// Works in place on the letters a to z and leaves other characters alone, accented ones included.
// It stops at the terminator or after count characters, and a null text is accepted.
VOID UpperCaseWideString(CHAR16 *text, UINTN count) {
  for (UINTN i = 0; text != nullptr && i < count && text[i] != 0; i++) {
    if (text[i] >= u'a' && text[i] <= u'z') {
      text[i] = static_cast<CHAR16>(text[i] - u'a' + u'A');
    }
  }
}

BOOLEAN PasswordHasStorage(const CONTROL *control) {
  const UINT8 *op = ControlOpCode(control);
  // The low seven bits of byte 1 are the op-code's length; the top bit is a separate flag. At
  // least 13 bytes are required, so the store id at bytes 8-9 lies inside the op-code. It is
  // copied out with memcpy because op-codes need not be aligned.
  if (op == nullptr || (op[1] & 0x7F) < 13) {
    return FALSE;
  }
  UINT16 varStore = 0;
  memcpy(&varStore, op + 8, sizeof(varStore));
  return varStore != 0;
}

static EFI_STATUS PasswordCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(PASSWORD), &gControlMethods, &gPasswordMethods);
}

static EFI_STATUS PasswordDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  // The accepted password is wiped first, since the base destroy may free the record that points
  // to it.
  ZeroFreeString(&reinterpret_cast<PASSWORD *>(object)->AcceptedPassword);
  return gControlMethods.Destroy(object, freeRecord);
}

static EFI_STATUS PasswordInitialize(OBJECT *object, VOID *data) {
  // The base initialization must succeed first: the code below reads and completes ControlInfo.
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  PASSWORD *password = reinterpret_cast<PASSWORD *>(object);
  UINT8 c5 = 0, c6 = 0, c7 = 0, c8 = 0;
  (void)GetControlColors(nullptr, nullptr, nullptr, nullptr, &c5, &c6, &c7, &c8, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr);
  password->FocusedPair[0] = c5;
  password->FocusedPair[1] = c6;
  password->Control.Background = c7;
  password->Control.Foreground = c8;
  // A help id already in the control record wins; the op-code's own is the fallback.
  // ShowFocusedHelp on the page reads this field.
  if (password->Control.ControlInfo.HelpId == 0) {
    password->Control.ControlInfo.HelpId = GetIfrHelpId(ControlOpCode(&password->Control));
  }
  return EFI_SUCCESS;
}

static EFI_STATUS PasswordDraw(OBJECT *object) {
  PASSWORD *password = reinterpret_cast<PASSWORD *>(object);
  CONTROL *control = &password->Control;
  const UINT8 condition = EvaluateControlCondition(&control->ControlInfo);
  // Nothing is drawn in these two cases. Other conditions except COND_SHOWN go on and are drawn
  // dimmed.
  if (condition == COND_SUPPRESSED || condition == COND_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  UINT8 attribute = control->HasFocus != 0 ? static_cast<UINT8>(password->FocusedPair[0] | password->FocusedPair[1])
                                           : ControlAttribute(control);
  EFI_STATUS result = EFI_SUCCESS;
  if (condition != COND_SHOWN) {
    // Keeps the background in the high four bits and sets the text to dark grey, so 0x71 becomes
    // 0x78. The caller receives COND_GRAYED_OUT in place of a plain success.
    attribute = static_cast<UINT8>((attribute & 0xF0) | 0x08);
    result = static_cast<EFI_STATUS>(COND_GRAYED_OUT);
  }
  CHAR16 *prompt = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->ControlInfo.HiiHandle),
                                 GetIfrPromptId(ControlOpCode(control)), nullptr);
  if (prompt != nullptr) {
    if (control->Height < 2) {
      // On a single row the prompt is cut to the characters that fit the width. Writing into it is
      // fine because the loaded string is freed here after drawing.
      prompt[CountCharsFittingCells(prompt, control->Width)] = 0;
      DrawString(control->Left, control->Top, prompt, attribute);
    } else {
      DrawMultilineString(control->Left, control->Top, control->Width, control->Height, prompt, attribute);
    }
    FreePoolAndClear(&prompt);
  }
  // The last row is included: top 5 with height 3 marks rows 5 to 7, and a height of 0 or 1 marks
  // just the top row.
  MarkScreenRowsDirty(control->Top, control->Top + (control->Height > 1 ? control->Height - 1u : 0u));
  return result;
}

// Measures by wrapping the prompt and keeping just the line count. The text width is the frame's
// less 2, so 80 gives 78, and it doesn't drop below 1. Without a frame the control's own width is
// used.
static EFI_STATUS PasswordGetControlHeight(CONTROL *control, VOID *frame, UINT16 *height) {
  CHAR16 *prompt = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->ControlInfo.HiiHandle),
                                 GetIfrPromptId(ControlOpCode(control)), nullptr);
  if (prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const FRAME *owner = static_cast<const FRAME *>(frame);
  const UINTN frameWidth = owner != nullptr ? owner->Layout.Width : control->Width;
  const UINTN width = frameWidth > 2 ? frameWidth - 2u : 1u;
  UINT16 lines = 1;
  CHAR16 *wrapped = WrapText(prompt, width, &lines);
  FreePoolAndClear(&wrapped);
  FreePoolAndClear(&prompt);
  *height = lines != 0 ? lines : 1;
  return EFI_SUCCESS;
}

// Whether `op` is a question op-code whose prompt sits at bytes 2-3.
static BOOLEAN HasQuestionPrompt(UINT8 op) {
  switch (op) {
    case 0x05:  // one-of
    case 0x06:  // checkbox
    case 0x07:  // numeric
    case 0x08:  // password
    case 0x0F:  // reference
    case 0x1A:  // date
    case 0x1B:  // time
    case 0x1C:  // string
    case 0x23:  // ordered list
      return TRUE;
    default:
      return FALSE;
  }
}

// Runs a masked edit box titled `titleId` over the control's question; on
// acceptance *text becomes a new copy of what was typed.
static EFI_STATUS PromptPasswordText(PASSWORD *password, UINT16 titleId, CHAR16 **text) {
  const UINT8 *op = ControlOpCode(&password->Control);
  if (op == nullptr || text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN opLength = op[1] & 0x7F;
  // The title id goes into bytes 2-3, so the op-code must be at least four bytes long.
  if (opLength < 4) {
    return EFI_INVALID_PARAMETER;
  }
  // The edit box gets a private copy of the op-code, so the prompt can be exchanged for the title
  // without altering the form itself.
  UINT8 *opCopy = static_cast<UINT8 *>(AllocZeroedPool(opLength));
  if (opCopy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  memcpy(opCopy, op, opLength);
  if (HasQuestionPrompt(opCopy[0])) {
    memcpy(opCopy + 2, &titleId, sizeof(titleId));
  }
  OBJECT *object = nullptr;
  EFI_STATUS status = gPopupEditMethods.Create(&object);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&opCopy);
    return status;
  }
  POPUP_EDIT *edit = reinterpret_cast<POPUP_EDIT *>(object);
  CONTROL_INFO info = password->Control.ControlInfo;
  // The title ids are this program's strings, so the copied record must name its own string
  // package rather than the form's.
  info.HiiHandle = SETUP_HII_HANDLE_SELF;
  info.Statement = reinterpret_cast<UINT64>(opCopy);
  gPopupEditMethods.SetText(edit, *text != nullptr ? *text : u"");
  gPopupEditMethods.SetMaskMode(edit, 1);
  // The cursor state is noted before the box is initialized and put back afterwards, whether the
  // entry was accepted, cancelled or failed.
  BOOLEAN cursorWasVisible = FALSE;
  if (gST->ConOut != nullptr && gST->ConOut->Mode != nullptr) {
    cursorWasVisible = gST->ConOut->Mode->CursorVisible;
  }
  status = object->Methods->Initialize(object, &info);
  // Starts as not accepted; 0 from RunEditPopup is the value that means the entry was accepted.
  UINT8 result = 1;
  if (!EFI_ERROR(status)) {
    result = RunEditPopup(edit);
  }
  if (gST->ConOut != nullptr) {
    (void)gST->ConOut->EnableCursor(gST->ConOut, cursorWasVisible);
  }
  if (!EFI_ERROR(status)) {
    if (result == 0) {
      // The typed text arrives through a shared global. It has to be copied before the box is
      // destroyed, and the global is cleared below so that it doesn't keep pointing at the box's
      // text.
      const CHAR16 *entered = static_cast<const CHAR16 *>(gPopupStringCallbackData.Data);
      CHAR16 *copy = DuplicateString(entered != nullptr ? entered : u"");
      if (copy == nullptr) {
        status = EFI_OUT_OF_RESOURCES;
      } else {
        // The old text is released once the copy exists, so on a cancel or a failed allocation
        // *text keeps its previous value.
        ZeroFreeString(text);
        *text = copy;
      }
    } else {
      // A cancel is reported as an error, which lets ChangePassword stop on one test for both
      // cases.
      status = EFI_UNSUPPORTED;
    }
  }
  gPopupStringCallbackData.Data = nullptr;
  // The edit box zero-fills its text and backup as it goes.
  object->Methods->Destroy(object, TRUE);
  // Freed after the box is destroyed, because the record passed to the box refers to this copy.
  FreePoolAndClear(&opCopy);
  return status;
}

BOOLEAN CheckCurrentPassword(PASSWORD *password, const CHAR16 *typed) {
  const CONTROL *control = &password->Control;
  const UINT8 *op = ControlOpCode(control);
  const UINT64 maximum = GetIfrMaximum(op);
  // The maximum is a character count. The upper bound keeps the byte size within 32 bits, and zero
  // would leave nothing to compare.
  if (maximum == 0 || maximum > 0xFFFF) {
    return FALSE;
  }
  // Two bytes per character: a maximum of 20 reads 40 stored bytes, while the typed text gets 42
  // so that it stays terminated at full length.
  const UINT32 size = static_cast<UINT32>(maximum * 2);
  UINT8 *stored = static_cast<UINT8 *>(AllocZeroedPool(size));
  CHAR16 *entered = static_cast<CHAR16 *>(AllocZeroedPool((maximum + 1) * sizeof(CHAR16)));
  BOOLEAN match = FALSE;
  if (stored != nullptr && entered != nullptr &&
      !EFI_ERROR(GetSetupValue(control->ControlInfo.VariableIndex, GetIfrVariableOffset(op), size, stored, 0))) {
    const UINTN length = StringLength(typed);
    // Longer input is cut to the maximum. The rest of the buffer is still zero, which matters
    // because the plain comparison below covers the full width, padding included.
    memcpy(entered, typed, (length < maximum ? length : maximum) * sizeof(CHAR16));
    if (UpperCased(control)) {
      UpperCaseWideString(entered, maximum);
    }
    if (IsProtectedQuestion(&control->ControlInfo) != 0 && entered[0] != 0) {
      // Stored passwords are kept encoded (salted), so the typed text is
      // checked against the stored form rather than encoded again.
      match = MatchEncodedPassword(entered, stored, size) != PASSWORD_NO_MATCH;
    } else {
      // Reached for unprotected questions and for an empty entry.
      match = memcmp(entered, stored, size) == 0;
    }
  }
  if (stored != nullptr) {
    memset(stored, 0, size);
    FreePoolAndClear(&stored);
  }
  if (entered != nullptr) {
    memset(entered, 0, (maximum + 1) * sizeof(CHAR16));
    FreePoolAndClear(&entered);
  }
  return match;
}

static VOID ShowTemplate(UINT32 index, UINT8 type) { (void)ShowModalMessageBox(&gMessageBoxTemplates[index], type); }

// Stores an accepted new password through the control's callback.
static VOID AcceptPassword(PASSWORD *password, CHAR16 *newText) {
  CONTROL *control = &password->Control;
  const UINT8 *op = ControlOpCode(control);
  // The control keeps its own copy of the accepted text, apart from the value buffer below, which
  // lives just until the callback returns.
  ZeroFreeString(&password->AcceptedPassword);
  password->AcceptedPassword = DuplicateString(newText != nullptr ? newText : u"");
  const UINT64 maximum = GetIfrMaximum(op);
  if (control->Object.Callback != nullptr && maximum != 0 && maximum <= 0xFFFF) {
    // The value is the question's full width, zero-padded.
    const UINT32 width = static_cast<UINT32>(maximum * 2);
    CHAR16 *value = static_cast<CHAR16 *>(AllocZeroedPool(width + sizeof(CHAR16)));
    if (value != nullptr) {
      const UINTN length = StringLength(newText);
      memcpy(value, newText, (length < maximum ? length : maximum) * sizeof(CHAR16));
      // The callback's cookie doubles as the record that tells it which variable, offset and width
      // to write. It must be filled before the call.
      CONTROL_CALLBACK_DATA *data = static_cast<CONTROL_CALLBACK_DATA *>(control->Object.Cookie);
      if (data != nullptr) {
        data->Index = control->ControlInfo.VariableIndex;
        data->Offset = GetIfrVariableOffset(op);
        data->Width = width;
        data->Data = value;
      }
      // The new value is set and the old one saved while the buffer is still alive and before the
      // callback runs.
      SetControlNewValue(&control->ControlInfo, value);
      SaveControlOldValue(&control->ControlInfo);
      control->Object.Callback(control->Object.Container, &control->Object, control->Object.Cookie);
      if (data != nullptr) {
        // The cookie record outlives the buffer, so its pointer is cleared before the buffer is
        // wiped and freed.
        data->Data = nullptr;
      }
      memset(value, 0, width + sizeof(CHAR16));
      FreePoolAndClear(&value);
    }
    RefreshHddSecurityPage();
  }
  // The form's own callback comes after the value was handed to the control's callback, and it
  // runs even when that step was skipped.
  if ((control->ControlInfo.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    (void)CallControlCallback(&control->ControlInfo, control->ControlInfo.QuestionId, 0, CALLBACK_KIND_CHANGING);
  }
  // Once the control is inactive, PageDrawFrames goes back to painting all frames instead of the
  // main one alone.
  control->Active = 0;
}

// Runs the dialogue from current password to confirmation. A cancel, a mismatch and a stored
// password all return EFI_SUCCESS, so the caller can't tell from the status whether anything
// changed.
EFI_STATUS ChangePassword(PASSWORD *password) {
  CONTROL *control = &password->Control;
  const UINT32 variable = control->ControlInfo.VariableIndex;
  CHAR16 *current = nullptr;
  CHAR16 *newText = nullptr;
  CHAR16 *confirm = nullptr;
  const BOOLEAN hddChecked = !EFI_ERROR(HddPasswordControlCheck(control, nullptr, 0));
  const BOOLEAN hasPassword = PasswordHasStorage(control) && IsPasswordControlSet(control);
  // The current password is asked for when the hard-disk check returned an error and the question
  // has a store with a password set. Otherwise the dialogue starts at the new password.
  if (!hddChecked && hasPassword) {
    if (EFI_ERROR(PromptPasswordText(password, kEnterCurrentPasswordId, &current))) {
      goto done;
    }
    if (!CheckCurrentPassword(password, current)) {
      ShowTemplate(kTemplateInvalidPassword, MESSAGE_BOX_OK);
      goto done;
    }
  }
  for (;;) {
    // On a repeat, the previous entry is wiped before the box opens again.
    ZeroFreeString(&newText);
    if (EFI_ERROR(PromptPasswordText(password, kCreateNewPasswordId, &newText))) {
      goto done;
    }
    if (UpperCased(control)) {
      UpperCaseWideString(newText, StringLength(newText));
    }
    // A non-empty entry goes on, and so does an empty one when there is no password to clear or
    // the hard-disk variable is being edited. Any other empty entry leads to the question below,
    // and declining it asks for the new password again.
    if (StringLength(newText) != 0 || !hasPassword || variable == kHddPasswordVariable) {
      break;
    }
    // An empty entry clears the password once confirmed.
    if (ShowModalMessageBox(&gMessageBoxTemplates[kTemplateClearOldPassword], MESSAGE_BOX_YES_NO) == 0) {
      // The empty confirmation stands in for a typed one: the range check and third prompt are
      // skipped, the two lengths are both 0, and AcceptPassword receives an empty text.
      confirm = DuplicateString(u"");
      if (confirm == nullptr) {
        goto done;
      }
      break;
    }
  }
  if (confirm == nullptr) {
    const UINTN length = StringLength(newText);
    const UINT8 *op = ControlOpCode(control);
    // Both limits are inclusive: with a minimum of 3 and a maximum of 20, two characters are
    // refused while 3 and 20 pass. An empty entry is exempt.
    if (length != 0 && (length < GetIfrMinimum(op) || length > GetIfrMaximum(op))) {
      ShowTemplate(kTemplateInvalidInputRange, MESSAGE_BOX_OK);
      goto done;
    }
    if (EFI_ERROR(PromptPasswordText(password, kConfirmNewPasswordId, &confirm))) {
      goto done;
    }
    // Folded like the new password above; otherwise typing "abc" twice would compare "ABC" with
    // "abc" and fail.
    if (UpperCased(control)) {
      UpperCaseWideString(confirm, StringLength(confirm));
    }
  }
  // The lengths are compared first, so memcmp doesn't read beyond the shorter string.
  if (confirm == nullptr || StringLength(confirm) != StringLength(newText) ||
      memcmp(confirm, newText, StringLength(newText) * sizeof(CHAR16)) != 0) {
    ShowTemplate(kTemplateInvalidPassword, MESSAGE_BOX_OK);
    goto done;
  }
  AcceptPassword(password, newText);
// Each way out passes here, so typed text is wiped on cancel and failure too. The three pointers
// start as null, which makes an early jump valid.
done:
  ZeroFreeString(&current);
  ZeroFreeString(&newText);
  ZeroFreeString(&confirm);
  return EFI_SUCCESS;
}

static EFI_STATUS PasswordHandleAction(OBJECT *object, ACTION_DATA *action) {
  PASSWORD *password = reinterpret_cast<PASSWORD *>(object);
  if (action == nullptr || action->Source == ACTION_SOURCE_TIMER) {
    return EFI_UNSUPPORTED;
  }
  // Keys and other events are first mapped to an engine action, and anything but a select is left
  // for others to handle.
  if (ControlActionOf(&password->Control, action) != ENGINE_ACTION_SELECT) {
    return EFI_UNSUPPORTED;
  }
  // The action is cleared before the dialogue opens, so the key that started it is already used up
  // when the edit boxes run.
  action->Methods->ClearAction(action);
  return ChangePassword(password);
}


// The first braces hold the object methods, and the control methods follow; both groups are
// positional. Focus, position, size and attributes are shared code, while drawing, height and
// action handling belong to this control.
CONTROL_METHODS gPasswordMethods = {
    {PasswordCreate, PasswordDestroy, PasswordInitialize, PasswordDraw, PasswordHandleAction, InheritSetCallback},
    QuestionSetFocus,
    InheritSetPosition,
    InheritSetDimensions,
    InheritSetAttributes,
    PasswordGetControlHeight,
};
