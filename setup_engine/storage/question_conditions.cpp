// Condition variables of questions (see question_conditions.h).
#include "question_conditions.h"

#include <cstring>

#include "form_tables.h"
#include "setup_data_blob_tables.h"
#include "uefi/hii/ifr.h"

namespace {

// Finds which variable a question's visibility condition depends on by walking raw IFR op-codes,
// and reports the compared value when that variable is a special one. GetConditionVariableIndex
// turns the question id next to a condition into a variable index, and FindConditionVariable
// checks that index against the special list, moving to later conditions until one matches or the
// statement is reached. The two outer functions seed the index with the first and pass it to the
// second, which relies on that seed.
UINT8 Length(const UINT8 *op) { return op[1] & EFI_IFR_LENGTH_MASK; }

BOOLEAN IsCondition(const UINT8 *op) {
  return op != nullptr && (op[0] == EFI_IFR_SUPPRESS_IF_OP || op[0] == EFI_IFR_GRAY_OUT_IF_OP);
}

// The minimum lengths keep later reads inside the op-code: header 2, question id 2 and value 2
// make 6; the list form has a 2-byte count before its first value, making 8.
BOOLEAN IsComparison(const UINT8 *op) {
  return (op[0] == EFI_IFR_EQ_ID_VAL_OP && Length(op) >= 6) || (op[0] == EFI_IFR_EQ_ID_VAL_LIST_OP && Length(op) >= 8);
}

// The first comparison inside the condition's scope, not past `limit`.
const UINT8 *FirstComparison(const UINT8 *condition, const UINT8 *limit) {
  UINT32 depth = 0;
  for (const UINT8 *at = condition + Length(condition); at < limit && Length(at) >= 2; at += Length(at)) {
    if (IsComparison(at)) return at;
    if (at[0] == EFI_IFR_END_OP) {
      // An END at depth 0 closes the condition itself, so whatever follows is outside its scope.
      if (depth == 0) return nullptr;
      depth--;
    } else if ((at[1] & EFI_IFR_SCOPE_BIT) != 0) {
      depth++;
    }
  }
  return nullptr;
}

// Page numbers start at 1. Question ids are matched within one HII handle, and 0 means no match,
// which is what sends the caller on to its second pass over the other pages.
UINT32 QuestionVariable(UINT32 pageNumber, UINT64 hiiHandle, UINT16 questionId, BOOLEAN samePage) {
  UINT32 pages = FinishedPageCount();
  for (UINT32 n = 1; n < pages; n++) {
    if ((n == pageNumber) != samePage) continue;
    PAGE_INFO *page = nullptr;
    if (GetPageRecord(n, &page) != EFI_SUCCESS || page->HiiHandle != hiiHandle) continue;
    for (UINT32 i = 0; i < page->ControlCount; i++) {
      const CONTROL_INFO *other = GetPageControl(page, i);
      if (other != nullptr && other->QuestionId == questionId && other->Statement != 0) return other->VariableIndex;
    }
  }
  return 0;
}

const VARIABLE_INFO *SpecialRecord(UINT32 index) {
  const SETUP_SPECIAL_VARIABLE_LIST *list = gSetupBlob.SpecialVariableList;
  const VARIABLE_INFO *variable = index < FinishedVariableCount() ? GetVariableRecord(index) : nullptr;
  if (list == nullptr || variable == nullptr) return nullptr;
  const UINT8 *base = reinterpret_cast<const UINT8 *>(list);
  for (UINT32 i = 0; i < list->Count; i++) {
    UINT32 offset = 0;
    // The offset table follows the 4-byte count, so entry 0 is at byte 4 and entry 1 at byte 8;
    // each offset counts from the start of the list. Records match by GUID alone.
    memcpy(&offset, base + sizeof(UINT32) * (i + 1), sizeof(offset));
    const VARIABLE_INFO *record = reinterpret_cast<const VARIABLE_INFO *>(base + offset);
    if (memcmp(&record->Guid, &variable->Guid, sizeof(EFI_GUID)) == 0) return record;
  }
  return nullptr;
}

}  // namespace

UINT32 GetConditionVariableIndex(const CONTROL_INFO *control) {
  if (control == nullptr || control->Condition == 0) return 0;
  const UINT8 *condition = reinterpret_cast<const UINT8 *>(control->Condition);
  if (!IsCondition(condition)) return 0;
  const UINT8 *next = condition + Length(condition);
  // One NOT directly after the condition is stepped over; any other op-code there gives 0.
  if (next[0] == EFI_IFR_NOT_OP) next += Length(next);
  if (!IsComparison(next)) return 0;
  UINT16 questionId = 0;
  memcpy(&questionId, next + 2, sizeof(questionId));
  UINT32 index = QuestionVariable(control->PageNumber, control->HiiHandle, questionId, TRUE);
  return index != 0 ? index : QuestionVariable(control->PageNumber, control->HiiHandle, questionId, FALSE);
}

const UINT8 *FindConditionVariable(const CONTROL_INFO *control, UINT32 *index, const VARIABLE_INFO **special) {
  if (special != nullptr) *special = nullptr;
  if (control == nullptr || index == nullptr || control->Condition == 0 || control->Statement == 0) return nullptr;
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
  // The copy keeps the page number and HII handle for the lookup while its condition moves
  // forward; the caller's control stays unchanged.
  CONTROL_INFO copy = *control;
  for (const UINT8 *condition = reinterpret_cast<const UINT8 *>(control->Condition);
       IsCondition(condition) && condition < statement;) {
    const UINT8 *comparison = FirstComparison(condition, statement);
    if (comparison == nullptr) return nullptr;
    const VARIABLE_INFO *record = SpecialRecord(*index);
    if (record != nullptr) {
      if (special != nullptr) *special = record;
      return comparison;
    }
    // A further condition before the statement compares another question.
    const UINT8 *next = comparison + Length(comparison);
    while (next < statement && Length(next) >= 2 && !IsCondition(next)) next += Length(next);
    // Reaching the statement, or an op-code of length below 2, means no further condition precedes
    // it.
    if (next >= statement || Length(next) < 2) return nullptr;
    copy.Condition = reinterpret_cast<UINT64>(next);
    *index = GetConditionVariableIndex(&copy);
    condition = next;
  }
  return nullptr;
}

UINT16 GetControlConditionValue(const CONTROL_INFO *control, const VARIABLE_INFO **special) {
  UINT32 index = GetConditionVariableIndex(control);
  const UINT8 *comparison = FindConditionVariable(control, &index, special);
  if (comparison == nullptr) return CONDITION_VALUE_NONE;
  UINT16 value = 0;
  // The value follows header and question id at 4; a list has its count there, so its first value
  // is at 6.
  memcpy(&value, comparison + (comparison[0] == EFI_IFR_EQ_ID_VAL_OP ? 4 : 6), sizeof(value));
  return value;
}

const UINT8 *GetControlConditionVariable(const CONTROL_INFO *control, UINT32 *index) {
  if (index == nullptr) return nullptr;
  *index = GetConditionVariableIndex(control);
  const UINT8 *comparison = FindConditionVariable(control, index, nullptr);
  // The search may leave the index of the last variable it tried, so it is cleared when nothing
  // matched.
  if (comparison == nullptr) *index = 0;
  return comparison;
}
