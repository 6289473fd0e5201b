// The operators both expression evaluators share: logic, comparisons,
// bitwise and arithmetic operators, CONDITIONAL, the constant op-codes and
// the comparison of two values.
#include "engine_utility.h"
#include "ifr_expression_internal.h"
#include "uefi/hii/ifr.h"

namespace {

// Pops two operands, R first. When either is undefined, *undefined is set
// and so is the result, which the caller then returns as it stands.
EFI_STATUS PopTwo(IFR_EXPRESSION_VALUE *left, IFR_EXPRESSION_VALUE *right, IFR_EXPRESSION_VALUE *result,
                  bool *undefined) {
  // The right operand was pushed last, so it is on top and comes off first. Swapping the two pops
  // would turn 7 - 2 into 2 - 7, and likewise reverse division, shifts and orderings.
  EFI_STATUS status = PopExpressionValue(right);
  // When a pop fails, left may never be filled; the status test in the next statement keeps its
  // type from being read.
  if (!EFI_ERROR(status)) status = PopExpressionValue(left);
  *undefined = !EFI_ERROR(status) && (IsExpressionUndefined(left) || IsExpressionUndefined(right));
  if (*undefined) SetExpressionUndefined(result);
  return status;
}

// AND and OR of two booleans.
EFI_STATUS EvaluateLogic(UINT8 op, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE left, right;
  bool undefined = false;
  EFI_STATUS status = PopTwo(&left, &right, result, &undefined);
  // An undefined operand ends the operator with success, so FALSE AND undefined gives undefined,
  // not FALSE.
  if (EFI_ERROR(status) || undefined) return status;
  // Integers are not taken as truth values: a UINT8 1 ANDed with TRUE is an error.
  if (left.Type != EFI_IFR_TYPE_BOOLEAN || right.Type != EFI_IFR_TYPE_BOOLEAN) return EFI_INVALID_PARAMETER;
  bool l = left.Value.b != 0, r = right.Value.b != 0;
  SetExpressionBoolean(result, op == EFI_IFR_AND_OP ? (l && r) : (l || r));
  return EFI_SUCCESS;
}

// EQUAL to LESS_EQUAL through CompareExpressionValues; R must be an
// integer, a boolean or a string.
EFI_STATUS EvaluateComparison(UINT8 op, const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE left, right;
  bool undefined = false;
  EFI_STATUS status = PopTwo(&left, &right, result, &undefined);
  if (EFI_ERROR(status) || undefined) return status;
  // Only the right side is limited here. A date or time on the left passes and is compared as a
  // number.
  if (right.Type > EFI_IFR_TYPE_BOOLEAN && right.Type != EFI_IFR_TYPE_STRING) return EFI_INVALID_PARAMETER;
  INT64 order = 0;
  // The handle matters only when two strings with different ids have to be loaded, so numbers
  // compare without a control.
  status = CompareExpressionValues(&left, &right, control != nullptr ? control->HiiHandle : 0, &order);
  if (EFI_ERROR(status)) return status;
  bool truth = false;
  // The order is the sign of left against right: 3 against 5 gives -1, so LESS_THAN is true and
  // GREATER_EQUAL false. The dispatcher passes only the six comparisons, which leaves LESS_EQUAL
  // for the default.
  switch (op) {
    case EFI_IFR_EQUAL_OP: truth = order == 0; break;
    case EFI_IFR_NOT_EQUAL_OP: truth = order != 0; break;
    case EFI_IFR_GREATER_THAN_OP: truth = order > 0; break;
    case EFI_IFR_GREATER_EQUAL_OP: truth = order >= 0; break;
    case EFI_IFR_LESS_THAN_OP: truth = order < 0; break;
    default: truth = order <= 0; break;
  }
  SetExpressionBoolean(result, truth);
  return EFI_SUCCESS;
}

// The bitwise and arithmetic operators on two integers, as UINT64 on all 64
// bits. A zero divisor gives undefined; shifts by 64 or more give 0.
EFI_STATUS EvaluateArithmetic(UINT8 op, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE left, right;
  bool undefined = false;
  EFI_STATUS status = PopTwo(&left, &right, result, &undefined);
  if (EFI_ERROR(status) || undefined) return status;
  // Booleans, dates and times pass as well, taken as their first 8 value bytes; strings do not.
  if (!IsExpressionNumeric(&left) || !IsExpressionNumeric(&right)) return EFI_INVALID_PARAMETER;
  UINT64 l = ExpressionNumber(&left), r = ExpressionNumber(&right), value = 0;
  switch (op) {
    case EFI_IFR_BITWISE_AND_OP: value = l & r; break;
    case EFI_IFR_BITWISE_OR_OP: value = l | r; break;
    // C++ leaves a 64-bit shift by 64 or more undefined, hence the test before both shifts.
    case EFI_IFR_SHIFT_LEFT_OP: value = r < 64 ? l << r : 0; break;
    case EFI_IFR_SHIFT_RIGHT_OP: value = r < 64 ? l >> r : 0; break;
    case EFI_IFR_ADD_OP: value = l + r; break;
    // Results wrap modulo 2^64: 2 - 3 gives 0xFFFFFFFFFFFFFFFF, which later compares as the
    // largest number, not as -1.
    case EFI_IFR_SUBTRACT_OP: value = l - r; break;
    case EFI_IFR_MULTIPLY_OP: value = l * r; break;
    default:
      // Only DIVIDE and MODULO get here. Success with an undefined value lets the walk go on,
      // where an error would end it.
      if (r == 0) {
        SetExpressionUndefined(result);
        return EFI_SUCCESS;
      }
      value = op == EFI_IFR_DIVIDE_OP ? l / r : l % r;
      break;
  }
  // The result is 64 bits wide whatever the operands were: UINT8 200 plus UINT8 100 is 300, not
  // 44.
  SetExpressionInteger(result, EFI_IFR_TYPE_NUM_SIZE_64, value);
  return EFI_SUCCESS;
}

// NOT of a boolean and BITWISE_NOT of an integer.
EFI_STATUS EvaluateUnary(UINT8 op, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE value;
  EFI_STATUS status = PopExpressionValue(&value);
  if (EFI_ERROR(status)) return status;
  if (IsExpressionUndefined(&value)) {
    SetExpressionUndefined(result);
    return EFI_SUCCESS;
  }
  if (op == EFI_IFR_NOT_OP) {
    if (value.Type != EFI_IFR_TYPE_BOOLEAN) return EFI_INVALID_PARAMETER;
    SetExpressionBoolean(result, value.Value.b == 0);
    return EFI_SUCCESS;
  }
  if (!IsExpressionNumeric(&value)) return EFI_INVALID_PARAMETER;
  // The operand is widened before it is inverted, so UINT8 0x0F becomes 0xFFFFFFFFFFFFFFF0, not
  // 0xF0.
  SetExpressionInteger(result, EFI_IFR_TYPE_NUM_SIZE_64, ~ExpressionNumber(&value));
  return EFI_SUCCESS;
}

// CONDITIONAL: pops A (the top), then B, then a boolean condition.
EFI_STATUS EvaluateConditional(IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE a, b, condition;
  EFI_STATUS status = PopExpressionValue(&a);
  if (!EFI_ERROR(status)) status = PopExpressionValue(&b);
  if (!EFI_ERROR(status)) status = PopExpressionValue(&condition);
  if (EFI_ERROR(status)) return status;
  // Only the condition is tested. An undefined A or B is harmless when not chosen and becomes the
  // result when it is.
  if (IsExpressionUndefined(&condition)) {
    SetExpressionUndefined(result);
    return EFI_SUCCESS;
  }
  if (condition.Type != EFI_IFR_TYPE_BOOLEAN) return EFI_INVALID_PARAMETER;
  *result = condition.Value.b != 0 ? a : b;
  return EFI_SUCCESS;
}

}  // namespace

// Dispatches a shared operator (see ifr_expression_internal.h).
EFI_STATUS EvaluateExpressionOperator(UINT8 op, const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  switch (op) {
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
      return EvaluateLogic(op, result);
    // BITWISE_NOT lies inside the arithmetic range tested below but takes one operand, so it must
    // be caught before that test.
    case EFI_IFR_NOT_OP:
    case EFI_IFR_BITWISE_NOT_OP:
      return EvaluateUnary(op, result);
    case EFI_IFR_CONDITIONAL_OP:
      return EvaluateConditional(result);
    default:
      if (op >= EFI_IFR_EQUAL_OP && op <= EFI_IFR_LESS_EQUAL_OP) return EvaluateComparison(op, control, result);
      if (op >= EFI_IFR_BITWISE_AND_OP && op <= EFI_IFR_MODULO_OP) return EvaluateArithmetic(op, result);
      return EFI_UNSUPPORTED;
  }
}

// Decodes a constant op-code (see ifr_expression_internal.h).
bool DecodeExpressionConstant(const UINT8 *op, UINTN length, IFR_EXPRESSION_VALUE *value) {
  if (length < 2) return false;
  UINT64 number = 0;
  switch (op[0]) {
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_UINT64_OP: {
      // The four op-codes are consecutive, so the difference is both the value type and the power
      // of two of the width: UINT32 gives type 2, 4 bytes, and needs a length of at least 6.
      UINT8 type = static_cast<UINT8>(op[0] - EFI_IFR_UINT8_OP);
      UINTN width = static_cast<UINTN>(1) << type;
      if (length < 2 + width) return false;
      memcpy(&number, op + 2, width);
      SetExpressionInteger(value, type, number);
      return true;
    }
    case EFI_IFR_TRUE_OP:
    case EFI_IFR_FALSE_OP:
      SetExpressionBoolean(value, op[0] == EFI_IFR_TRUE_OP);
      return true;
    case EFI_IFR_ZERO_OP:
    case EFI_IFR_ONE_OP:
      SetExpressionInteger(value, EFI_IFR_TYPE_NUM_SIZE_8, op[0] == EFI_IFR_ONE_OP ? 1 : 0);
      return true;
    case EFI_IFR_ONES_OP:
      SetExpressionInteger(value, EFI_IFR_TYPE_NUM_SIZE_64, ~0ull);
      return true;
    case EFI_IFR_STRING_REF1_OP: {
      // Two header bytes and the two-byte id. The text itself is loaded only if a comparison needs
      // it.
      if (length < 4) return false;
      UINT16 id;
      memcpy(&id, op + 2, sizeof(id));
      SetExpressionString(value, id);
      return true;
    }
    default:
      return false;
  }
}

// Compares two values (see ifr_expression.h).
EFI_STATUS CompareExpressionValues(const IFR_EXPRESSION_VALUE *a, const IFR_EXPRESSION_VALUE *b, UINT64 hiiHandle,
                                   INT64 *order) {
  // Undefined values are refused here too, so callers handle them first.
  if (a == nullptr || b == nullptr || order == nullptr || a->Type >= EFI_IFR_TYPE_OTHER ||
      b->Type >= EFI_IFR_TYPE_OTHER) {
    return EFI_INVALID_PARAMETER;
  }
  bool aString = a->Type == EFI_IFR_TYPE_STRING, bString = b->Type == EFI_IFR_TYPE_STRING;
  // A string against a number is an error, not "unequal". EvaluateMap takes that as no match,
  // while EvaluateComparison fails.
  if (aString != bString) return EFI_INVALID_PARAMETER;
  if (!aString) {
    // Types are ignored between numbers, so TRUE equals a UINT8 1. Comparing instead of
    // subtracting avoids unsigned wrap.
    UINT64 l = ExpressionNumber(a), r = ExpressionNumber(b);
    *order = l > r ? 1 : (l < r ? -1 : 0);
    return EFI_SUCCESS;
  }
  // Equal ids name the same text, so nothing is loaded. Id 0 names no string and goes on to fail
  // in the load.
  if (a->Value.string == b->Value.string && a->Value.string != 0) {
    *order = 0;
    return EFI_SUCCESS;
  }
  // Both start as null because the frees below run on every path, even when the right string was
  // never loaded.
  CHAR16 *left = nullptr, *right = nullptr;
  EFI_STATUS status = LoadExpressionString(hiiHandle, a, &left);
  if (!EFI_ERROR(status)) status = LoadExpressionString(hiiHandle, b, &right);
  if (!EFI_ERROR(status)) {
    *order = CompareStringsN(left, right, ~static_cast<UINTN>(0));
  } else {
    // Every load failure, even a lack of memory, reaches the caller as this one code, with *order
    // left unset.
    status = EFI_INVALID_PARAMETER;
  }
  FreePoolAndClear(&left);
  FreePoolAndClear(&right);
  return status;
}
