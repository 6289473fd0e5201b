// Question values for expressions: finding a question's control by its id,
// reading its value from the working cache with the IFR type of its
// statement, writing a value back, and the page of a form set.
#include "engine_utility.h"
#include "form_tables.h"
#include "ifr_expression_internal.h"
#include "ifr_expression_services.h"
#include "ifr_scope_walk.h"
#include "uefi/hii/ifr.h"

namespace {


bool IsCheckRecord(const CONTROL_INFO *control) {
  UINT16 type = control->Type & CONTROL_TYPE_MASK;
  return type == CONTROL_TYPE_INCONSISTENT_IF || type == CONTROL_TYPE_NO_SUBMIT_IF;
}

// Whether a control stands for question `id` in the current evaluation: a
// check record only while its own expression is evaluated; rule records
// carry rule ids, not question ids.
bool StandsForQuestion(const CONTROL_INFO *control, UINT16 id) {
  if (control->HiiHandle == 0 || control->QuestionId != id ||
      (control->Type & CONTROL_TYPE_MASK) == CONTROL_TYPE_RULE) {
    return false;
  }
  if (IsCheckRecord(control)) {
    return gCurrentCheckRecord != nullptr &&
           control->Condition == static_cast<UINT64>(reinterpret_cast<UINTN>(gCurrentCheckRecord));
  }
  return true;
}

// First control on `page` standing for question `id`; null when none.
CONTROL_INFO *FindOnPage(const PAGE_INFO *page, UINT16 id) {
  for (UINT32 i = 0; i < page->ControlCount; i++) {
    CONTROL_INFO *control = GetPageControl(page, i);
    if (control != nullptr && StandsForQuestion(control, id)) return control;
  }
  return nullptr;
}

// The control of question `id`: on the page, else on any page of the same
// HII handle. EFI_NOT_FOUND when there is none or the page has no handle.
EFI_STATUS FindQuestionControl(UINT16 id, const PAGE_INFO *page, CONTROL_INFO **control) {
  if (page == nullptr || page->HiiHandle == 0) return EFI_NOT_FOUND;
  *control = FindOnPage(page, id);
  UINT32 count = FinishedPageCount();
  for (UINT32 number = 0; *control == nullptr && number < count; number++) {
    PAGE_INFO *other = nullptr;
    if (!EFI_ERROR(GetPageRecord(number, &other)) && other != page && other->HiiHandle == page->HiiHandle) {
      *control = FindOnPage(other, id);
    }
  }
  return *control != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Whether a page's control is the check record `record` or a working copy
// of it: a check record is known by its own condition op-code.
bool IsSameCheckRecord(const CONTROL_INFO *control, const CONTROL_INFO *record) {
  if (control == record) return true;
  return control != nullptr && IsCheckRecord(control) && record->Condition != 0 &&
         control->Condition == record->Condition && control->HiiHandle == record->HiiHandle &&
         control->Type == record->Type;
}

// The question a check record belongs to: the nearest control before it on
// its page that is not a check record.
const CONTROL_INFO *CheckRecordOwner(const CONTROL_INFO *record) {
  PAGE_INFO *page = ExpressionControlPage(record);
  if (page == nullptr) return nullptr;
  const CONTROL_INFO *owner = nullptr;
  for (UINT32 i = 0; i < page->ControlCount; i++) {
    CONTROL_INFO *control = GetPageControl(page, i);
    if (IsSameCheckRecord(control, record)) return owner;
    if (control != nullptr && !IsCheckRecord(control)) owner = control;
  }
  return nullptr;
}

// Statement op-code of a question control with room for the question
// header; null otherwise.
const UINT8 *QuestionStatement(const CONTROL_INFO *control) {
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(control->Statement));
  if (statement == nullptr || (statement[1] & EFI_IFR_LENGTH_MASK) < QUESTION_MIN_LENGTH) return nullptr;
  return statement;
}

UINT16 QuestionVarOffset(const UINT8 *statement) {
  UINT16 offset;
  memcpy(&offset, statement + QUESTION_VAR_OFFSET, sizeof(offset));
  return offset;
}

// A string question's value: its stored characters (an odd last byte is
// dropped), added to the package as a new string.
EFI_STATUS ReadStringQuestion(const CONTROL_INFO *control, const UINT8 *statement, IFR_EXPRESSION_VALUE *value) {
  UINT32 characters = control->ValueWidth / sizeof(CHAR16);
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool((characters + 1) * sizeof(CHAR16)));
  if (text == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = EFI_SUCCESS;
  if (characters != 0) {
    status = GetSetupValue(control->VariableIndex, QuestionVarOffset(statement), characters * sizeof(CHAR16), text, 0);
  }
  if (!EFI_ERROR(status)) status = AddExpressionString(control->HiiHandle, text, value);
  FreePoolAndClear(&text);
  return status;
}

// Reads a question control's value with the type of its statement.
EFI_STATUS ReadQuestionValue(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *value) {
  const UINT8 *statement = QuestionStatement(control);
  if (statement == nullptr) return EFI_UNSUPPORTED;
  if (statement[0] == EFI_IFR_STRING_OP || statement[0] == EFI_IFR_PASSWORD_OP) {
    return ReadStringQuestion(control, statement, value);
  }
  UINT64 number = 0;
  UINT32 width = control->ValueWidth < sizeof(number) ? control->ValueWidth : sizeof(number);
  if (width != 0) {
    EFI_STATUS status = GetSetupValue(control->VariableIndex, QuestionVarOffset(statement), width, &number, 0);
    if (EFI_ERROR(status)) return status;
  }
  UINT8 type = EFI_IFR_TYPE_NUM_SIZE_64;
  switch (statement[0]) {
    case EFI_IFR_CHECKBOX_OP:
      SetExpressionBoolean(value, number != 0);
      return EFI_SUCCESS;
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      if ((statement[1] & EFI_IFR_LENGTH_MASK) > QUESTION_SIZE_FLAGS) {
        type = statement[QUESTION_SIZE_FLAGS] & EFI_IFR_NUMERIC_SIZE;
      }
      break;
    case EFI_IFR_DATE_OP:
      type = EFI_IFR_TYPE_DATE;
      break;
    case EFI_IFR_TIME_OP:
      type = EFI_IFR_TYPE_TIME;
      break;
    default:
      break;
  }
  SetExpressionInteger(value, type, number);
  return EFI_SUCCESS;
}

// The control whose storage holds a control's value (a check record's
// owner, else the control itself); null when there is none.
const CONTROL_INFO *ValueControl(const CONTROL_INFO *control) {
  if (QuestionStatement(control) != nullptr) return control;
  return IsCheckRecord(control) ? CheckRecordOwner(control) : nullptr;
}

}  // namespace

// The page record of the control's page.
PAGE_INFO *ExpressionControlPage(const CONTROL_INFO *control) {
  PAGE_INFO *page = nullptr;
  if (control == nullptr || EFI_ERROR(GetPageRecord(control->PageNumber, &page))) return nullptr;
  return page;
}

// THIS: the control's own question value (a check record's owner's).
// Returns EFI_UNSUPPORTED for a control without question storage.
EFI_STATUS GetControlQuestionValue(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *value) {
  if (control == nullptr || value == nullptr) return EFI_INVALID_PARAMETER;
  const CONTROL_INFO *source = ValueControl(control);
  return source != nullptr ? ReadQuestionValue(source, value) : EFI_UNSUPPORTED;
}

// Finds question `questionId` from `page` and reads its value: integers as
// their storage size gives, check boxes as booleans, dates and times as
// such, strings and passwords as new strings.
// Returns EFI_NOT_FOUND for a missing question, EFI_UNSUPPORTED for a
// control without storage.
EFI_STATUS GetQuestionValueById(UINT16 questionId, const PAGE_INFO *page, IFR_EXPRESSION_VALUE *value) {
  if (value == nullptr) return EFI_INVALID_PARAMETER;
  CONTROL_INFO *control = nullptr;
  EFI_STATUS status = FindQuestionControl(questionId, page, &control);
  if (EFI_ERROR(status)) return status;
  return GetControlQuestionValue(control, value);
}

// Writes the value's first bytes (the storage width, at most 8) into the
// question's storage with SetSetupValue.
EFI_STATUS SetQuestionValueById(UINT16 questionId, const PAGE_INFO *page, const IFR_EXPRESSION_VALUE *value) {
  if (value == nullptr) return EFI_INVALID_PARAMETER;
  CONTROL_INFO *found = nullptr;
  EFI_STATUS status = FindQuestionControl(questionId, page, &found);
  if (EFI_ERROR(status)) return status;
  const CONTROL_INFO *control = ValueControl(found);
  const UINT8 *statement = control != nullptr ? QuestionStatement(control) : nullptr;
  if (statement == nullptr) return EFI_UNSUPPORTED;
  UINT32 width = control->ValueWidth < 8 ? control->ValueWidth : 8;
  if (width == 0) return EFI_UNSUPPORTED;
  return SetSetupValue(control->VariableIndex, QuestionVarOffset(statement), width, &value->Value);
}

// First page with an HII handle whose GUID entry has `guid`.
EFI_STATUS FindPageByFormSetGuid(const EFI_GUID *guid, PAGE_INFO **page) {
  if (guid == nullptr || page == nullptr) return EFI_INVALID_PARAMETER;
  UINT32 count = FinishedPageCount();
  for (UINT32 number = 0; number < count; number++) {
    PAGE_INFO *candidate = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &candidate)) || candidate->HiiHandle == 0) continue;
    SETUP_GUID_ENTRY *entry = GetGuidEntry(candidate->GuidIndex);
    if (entry != nullptr && entry->Guid == *guid) {
      *page = candidate;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
