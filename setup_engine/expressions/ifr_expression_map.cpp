// The form-map expression evaluator: the READ, WRITE and DEFAULT
// expressions of questions on form-map pages, where MAP, GET and SET occur.
#include "engine_utility.h"
#include "form_tables.h"
#include "ifr_expression_internal.h"
#include "ifr_expression_services.h"
#include "ifr_scope_walk.h"
#include "uefi/hii/ifr.h"

namespace {

UINT16 Read16(const UINT8 *bytes) {
  UINT16 value;
  memcpy(&value, bytes, sizeof(value));
  return value;
}

// Bytes a GET or SET of a value type reads or writes (at most 8).
UINT32 VarStoreTypeWidth(UINT8 type) {
  switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
      return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE:
      return 4;
    case EFI_IFR_TYPE_TIME:
      return 3;
    default:
      return 8;
  }
}

// The variable index and offset a GET or SET op-code names.
EFI_STATUS GetSetTarget(const UINT8 *op, const CONTROL_INFO *control, UINT32 *index, UINT16 *offset, UINT32 *width) {
  EFI_STATUS status = FindVariableByVarStoreId(Read16(op + 2), control, index);
  if (EFI_ERROR(status)) return status;
  *offset = Read16(op + 4);
  *width = VarStoreTypeWidth(op[6]);
  return EFI_SUCCESS;
}

// GET: the varstore bytes as a value of the op-code's type.
EFI_STATUS EvaluateGet(const UINT8 *op, const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  UINT32 index = 0, width = 0;
  UINT16 offset = 0;
  EFI_STATUS status = GetSetTarget(op, control, &index, &offset, &width);
  if (EFI_ERROR(status)) return status;
  UINT64 number = 0;
  status = GetSetupValue(index, offset, width, &number, 0);
  if (EFI_ERROR(status)) return status;
  if (op[6] == EFI_IFR_TYPE_BOOLEAN) {
    SetExpressionBoolean(result, number != 0);
  } else {
    SetExpressionInteger(result, op[6] <= EFI_IFR_TYPE_DATE ? op[6] : EFI_IFR_TYPE_NUM_SIZE_64, number);
  }
  return EFI_SUCCESS;
}

// SET: writes the popped value (unless undefined) to the varstore and
// pushes it back as the result.
EFI_STATUS EvaluateSet(const UINT8 *op, const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  EFI_STATUS status = PopExpressionValue(result);
  if (EFI_ERROR(status) || IsExpressionUndefined(result)) return status;
  UINT32 index = 0, width = 0;
  UINT16 offset = 0;
  status = GetSetTarget(op, control, &index, &offset, &width);
  if (EFI_ERROR(status)) return status;
  return SetSetupValue(index, offset, width, &result->Value);
}

// Length of the op-code at `at` when it fits in the `left` bytes; else 0.
UINT8 FittingLength(const UINT8 *at, UINTN left) {
  if (left < 2) return 0;
  UINT8 length = at[1] & EFI_IFR_LENGTH_MASK;
  return length >= 2 && length <= left ? length : 0;
}

// MAP: the key is popped; the scope holds pairs of single op-codes, a match
// value and a result value. *consumed gets the bytes of the MAP with its
// scope. No matching pair gives undefined.
EFI_STATUS EvaluateMap(const UINT8 *op, UINTN left, const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result,
                       UINTN *consumed) {
  IFR_EXPRESSION_VALUE key;
  EFI_STATUS status = PopExpressionValue(&key);
  if (EFI_ERROR(status)) return status;
  SetExpressionUndefined(result);
  UINTN offset = op[1] & EFI_IFR_LENGTH_MASK;
  bool matched = false;
  if ((op[1] & EFI_IFR_SCOPE_BIT) == 0) {
    *consumed = offset;
    return EFI_SUCCESS;
  }
  for (;;) {
    UINT8 length = FittingLength(op + offset, left - offset);
    if (length == 0) return EFI_INVALID_PARAMETER;
    if (op[offset] == EFI_IFR_END_OP) {
      *consumed = offset + length;
      return EFI_SUCCESS;
    }
    UINT8 resultLength = FittingLength(op + offset + length, left - offset - length);
    if (resultLength == 0 || op[offset + length] == EFI_IFR_END_OP) return EFI_INVALID_PARAMETER;
    IFR_EXPRESSION_VALUE match, value;
    if (!matched && DecodeExpressionConstant(op + offset, length, &match) &&
        DecodeExpressionConstant(op + offset + length, resultLength, &value) && !IsExpressionUndefined(&key)) {
      INT64 order = 1;
      if (!EFI_ERROR(CompareExpressionValues(&key, &match, control->HiiHandle, &order)) && order == 0) {
        *result = value;
        matched = true;
      }
    }
    offset += length + resultLength;
  }
}

// The walk of EvaluateMapExpressionWithin on stacks that look empty.
EFI_STATUS WalkMap(const UINT8 *firstOp, UINTN available, const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  UINTN offset = 0;
  UINTN depth = 0;
  do {
    const UINT8 *op = firstOp + offset;
    UINT8 length = FittingLength(op, available - offset);
    if (length == 0) return EFI_INVALID_PARAMETER;
    IFR_EXPRESSION_VALUE value;
    EFI_STATUS status = EFI_SUCCESS;
    bool push = true;
    UINTN step = length;
    switch (op[0]) {
      case EFI_IFR_MAP_OP:
        status = EvaluateMap(op, available - offset, control, &value, &step);
        break;
      case EFI_IFR_GET_OP:
        status = length >= sizeof(EFI_IFR_GET) ? EvaluateGet(op, control, &value) : EFI_INVALID_PARAMETER;
        break;
      case EFI_IFR_SET_OP:
        status = length >= sizeof(EFI_IFR_SET) ? EvaluateSet(op, control, &value) : EFI_INVALID_PARAMETER;
        break;
      case EFI_IFR_UNDEFINED_OP:
        SetExpressionUndefined(result);
        return EFI_SUCCESS;
      case EFI_IFR_THIS_OP:
        status = GetControlQuestionValue(control, &value);
        break;
      case EFI_IFR_AND_OP:
      case EFI_IFR_OR_OP:
      case EFI_IFR_NOT_OP:
      case EFI_IFR_CONDITIONAL_OP:
        status = EvaluateExpressionOperator(op[0], control, &value);
        break;
      default:
        if ((op[0] >= EFI_IFR_EQUAL_OP && op[0] <= EFI_IFR_MODULO_OP)) {
          status = EvaluateExpressionOperator(op[0], control, &value);
        } else if (!DecodeExpressionConstant(op, length, &value)) {
          // Stepped over: scopes are followed so the walk ends with its own.
          push = false;
          if ((op[1] & EFI_IFR_SCOPE_BIT) != 0) {
            depth++;
          } else if (op[0] == EFI_IFR_END_OP && depth != 0) {
            depth--;
          }
        }
        break;
    }
    if (EFI_ERROR(status)) return status;
    if (push) {
      status = PushExpressionValue(&value);
      if (EFI_ERROR(status)) return status;
    }
    offset += step;
  } while (depth != 0);
  if (ExpressionValueDepth() == 0) {
    SetExpressionUndefined(result);
    return EFI_SUCCESS;
  }
  return PopExpressionValue(result);
}

}  // namespace

// Evaluates a form-map expression without a known end.
EFI_STATUS EvaluateMapExpression(const UINT8 *firstOp, const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  return EvaluateMapExpressionWithin(firstOp, IfrBytesAvailable(firstOp), control, result);
}

// Evaluates the expression from `firstOp` to the end of its scope within
// `available` bytes, on stacks that look empty. *result is UNDEFINED when the
// expression leaves nothing or meets UNDEFINED.
EFI_STATUS EvaluateMapExpressionWithin(const UINT8 *firstOp, UINTN available, const CONTROL_INFO *control,
                                       IFR_EXPRESSION_VALUE *result) {
  if (firstOp == nullptr || control == nullptr || result == nullptr) return EFI_INVALID_PARAMETER;
  SetExpressionUndefined(result);
  IFR_EXPRESSION_STACK_MARK mark;
  SaveExpressionStacks(&mark);
  BeginExpressionStrings();
  EFI_STATUS status = WalkMap(firstOp, available, control, result);
  EndExpressionStrings();
  RestoreExpressionStacks(&mark);
  return status;
}
