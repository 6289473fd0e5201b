// Helpers shared by the evaluator's files: building and reading values, and
// the strings of values.
#pragma once

#include <cstring>

#include "ifr_expression.h"

// Value constructors; every other byte of the value is zero.
inline VOID SetExpressionUndefined(IFR_EXPRESSION_VALUE *value) {
  memset(value, 0, sizeof(*value));
  value->Type = EFI_IFR_TYPE_UNDEFINED;
}
inline VOID SetExpressionBoolean(IFR_EXPRESSION_VALUE *value, bool flag) {
  memset(value, 0, sizeof(*value));
  value->Type = EFI_IFR_TYPE_BOOLEAN;
  value->Value.b = flag ? 1 : 0;
}
inline VOID SetExpressionInteger(IFR_EXPRESSION_VALUE *value, UINT8 type, UINT64 number) {
  memset(value, 0, sizeof(*value));
  value->Type = type;
  memcpy(&value->Value, &number, sizeof(number));
}
inline VOID SetExpressionString(IFR_EXPRESSION_VALUE *value, UINT16 id) {
  memset(value, 0, sizeof(*value));
  value->Type = EFI_IFR_TYPE_STRING;
  value->Value.string = id;
}

// The first 8 value bytes as one number.
inline UINT64 ExpressionNumber(const IFR_EXPRESSION_VALUE *value) {
  UINT64 number = 0;
  memcpy(&number, &value->Value, sizeof(number));
  return number;
}
// Types 0-3: the unsigned integers.
inline bool IsExpressionUnsigned(const IFR_EXPRESSION_VALUE *value) {
  return value->Type <= EFI_IFR_TYPE_NUM_SIZE_64;
}
// Types 0-6: integers, booleans, times and dates, compared as numbers.
inline bool IsExpressionNumeric(const IFR_EXPRESSION_VALUE *value) { return value->Type <= EFI_IFR_TYPE_DATE; }
inline bool IsExpressionUndefined(const IFR_EXPRESSION_VALUE *value) {
  return value->Type == EFI_IFR_TYPE_UNDEFINED;
}

// Loads the string of a string value from the HII handle into a new pool
// buffer. EFI_UNSUPPORTED when the value is not a string, EFI_NOT_FOUND when
// its id is 0 or the package has no such string.
EFI_STATUS LoadExpressionString(UINT64 hiiHandle, const IFR_EXPRESSION_VALUE *value, CHAR16 **text);
// Makes *result a string value of `text` in the HII handle's package: the
// id of the same text given earlier, a reused id, or a new string
// (ifr_expression_string_slots.cpp); EFI_OUT_OF_RESOURCES when it cannot be
// added.
EFI_STATUS AddExpressionString(UINT64 hiiHandle, const CHAR16 *text, IFR_EXPRESSION_VALUE *result);
// Brackets an evaluation: ids used inside the outermost one are not reused
// before it ends.
VOID BeginExpressionStrings();
VOID EndExpressionStrings();
// The page record a control is on; null when there is none.
PAGE_INFO *ExpressionControlPage(const CONTROL_INFO *control);
// Value of a control's own question (a check record's: its owner's).
EFI_STATUS GetControlQuestionValue(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *value);
// AND, OR, NOT, EQUAL to LESS_EQUAL, the bitwise and arithmetic operators
// and CONDITIONAL: pops the operands and stores the value in *result.
EFI_STATUS EvaluateExpressionOperator(UINT8 op, const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result);
// The value of a constant op-code (UINT8 to UINT64, TRUE, FALSE, ZERO, ONE,
// ONES, STRING_REF1) of `length` bytes; false for any other op-code.
bool DecodeExpressionConstant(const UINT8 *op, UINTN length, IFR_EXPRESSION_VALUE *value);
