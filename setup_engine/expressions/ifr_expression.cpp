// The main IFR expression evaluator: walks the op-codes of a condition,
// VALUE or rule expression in postfix order on the value stack, from the
// control's condition address to the first op-code that is not part of an
// expression.
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "ifr_expression_internal.h"
#include "ifr_expression_services.h"
#include "ifr_scope_walk.h"
#include "uefi/hii/ifr.h"

const UINT8 *gCurrentCheckRecord;

// RULE_REF evaluations in progress.
static UINT32 gRuleNesting;

namespace {

// The op-code being handled: its bytes and its length.
struct OPCODE_VIEW {
  const UINT8 *Bytes;
  UINT8 Length;
};

UINT16 Read16(const UINT8 *bytes) {
  UINT16 value;
  memcpy(&value, bytes, sizeof(value));
  return value;
}

// True for the op-codes of the evaluator's table; any other op-code ends
// the expression.
bool IsExpressionOpcode(UINT8 op) {
  return (op >= EFI_IFR_EQ_ID_VAL_OP && op <= EFI_IFR_NOT_OP) || op == EFI_IFR_TO_LOWER_OP ||
         op == EFI_IFR_TO_UPPER_OP || op == EFI_IFR_VERSION_OP || op == EFI_IFR_MATCH_OP ||
         (op >= EFI_IFR_EQUAL_OP && op <= EFI_IFR_UNDEFINED_OP) || (op >= EFI_IFR_LENGTH_OP && op <= EFI_IFR_SPAN_OP) ||
         op == EFI_IFR_CATENATE_OP || op == EFI_IFR_MATCH2_OP;
}

// Smallest length of the op-codes whose fields the evaluator reads.
UINT8 MinimumLength(UINT8 op) {
  switch (op) {
    case EFI_IFR_EQ_ID_VAL_OP:
    case EFI_IFR_EQ_ID_ID_OP:
    case EFI_IFR_EQ_ID_VAL_LIST_OP:
    case EFI_IFR_UINT32_OP:
      return 6;
    case EFI_IFR_RULE_REF_OP:
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_TO_STRING_OP:
    case EFI_IFR_FIND_OP:
    case EFI_IFR_SPAN_OP:
      return 3;
    case EFI_IFR_QUESTION_REF1_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_STRING_REF1_OP:
      return 4;
    case EFI_IFR_UINT64_OP:
      return 10;
    case EFI_IFR_MATCH2_OP:
      return sizeof(EFI_IFR_MATCH2);
    default:
      return 2;
  }
}

// Pops a question or string id: an unsigned integer not above 0xFFFF, else
// EFI_NOT_FOUND. *undefined is set for an undefined operand.
EFI_STATUS PopIdOperand(UINT16 *id, bool *undefined) {
  IFR_EXPRESSION_VALUE value;
  EFI_STATUS status = PopExpressionValue(&value);
  if (EFI_ERROR(status)) return status;
  *undefined = IsExpressionUndefined(&value);
  if (*undefined) return EFI_SUCCESS;
  if (!IsExpressionUnsigned(&value) || ExpressionNumber(&value) > 0xFFFF) return EFI_NOT_FOUND;
  *id = static_cast<UINT16>(ExpressionNumber(&value));
  return EFI_SUCCESS;
}

// EQ_ID_VAL, EQ_ID_ID and EQ_ID_VAL_LIST: question values against
// constants or each other.
EFI_STATUS EvaluateEqId(const OPCODE_VIEW &view, PAGE_INFO *page, const CONTROL_INFO *control,
                        IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE first;
  EFI_STATUS status = GetQuestionValueById(Read16(view.Bytes + 2), page, &first);
  if (EFI_ERROR(status)) return status;
  UINT8 op = view.Bytes[0];
  if (op == EFI_IFR_EQ_ID_ID_OP) {
    IFR_EXPRESSION_VALUE second;
    status = GetQuestionValueById(Read16(view.Bytes + 4), page, &second);
    if (EFI_ERROR(status)) return status;
    INT64 order = 0;
    status = CompareExpressionValues(&first, &second, control->HiiHandle, &order);
    if (EFI_ERROR(status)) return status;
    SetExpressionBoolean(result, order == 0);
    return EFI_SUCCESS;
  }
  if (!IsExpressionNumeric(&first)) return EFI_INVALID_PARAMETER;
  UINT64 number = ExpressionNumber(&first);
  if (op == EFI_IFR_EQ_ID_VAL_OP) {
    SetExpressionBoolean(result, number == Read16(view.Bytes + 4));
    return EFI_SUCCESS;
  }
  UINT16 count = Read16(view.Bytes + 4);
  if (6u + 2u * count > view.Length) return EFI_INVALID_PARAMETER;
  bool found = false;
  for (UINT16 i = 0; i < count && !found; i++) {
    found = static_cast<UINT16>(number) == Read16(view.Bytes + 6 + 2 * i);
  }
  SetExpressionBoolean(result, found);
  return EFI_SUCCESS;
}

// RULE_REF: the rule record of the same page with that rule id, evaluated
// as a nested expression on stacks that look empty. EFI_NOT_FOUND without
// such a record; EFI_INVALID_PARAMETER when rules nest too deep.
EFI_STATUS EvaluateRuleRef(UINT8 ruleId, PAGE_INFO *page, IFR_EXPRESSION_VALUE *result) {
  if (page == nullptr) return EFI_NOT_FOUND;
  const CONTROL_INFO *rule = nullptr;
  for (UINT32 i = 0; i < page->ControlCount && rule == nullptr; i++) {
    CONTROL_INFO *candidate = GetPageControl(page, i);
    if (candidate != nullptr && (candidate->Type & CONTROL_TYPE_MASK) == CONTROL_TYPE_RULE &&
        candidate->QuestionId == ruleId && candidate->Condition != 0) {
      rule = candidate;
    }
  }
  if (rule == nullptr) return EFI_NOT_FOUND;
  if (gRuleNesting >= MAX_RULE_NESTING) return EFI_INVALID_PARAMETER;
  gRuleNesting++;
  UINTN consumed = 0;
  EFI_STATUS status = EvaluateIfrExpression(rule, result, &consumed);
  gRuleNesting--;
  return status;
}

// The page QUESTION_REF3 reads from: the form set of a non-zero GUID, else
// the one top-level page whose driver's device-path text is the string,
// else the control's own page. Two such pages: EFI_INVALID_PARAMETER.
EFI_STATUS QuestionRef3Page(const OPCODE_VIEW &view, const CONTROL_INFO *control, PAGE_INFO *own,
                            PAGE_INFO **page) {
  *page = own;
  if (view.Length >= sizeof(EFI_IFR_QUESTION_REF3_3)) {
    EFI_GUID guid;
    memcpy(&guid, view.Bytes + 4, sizeof(guid));
    const EFI_GUID zero = {};
    if (!(guid == zero)) return FindPageByFormSetGuid(&guid, page);
  }
  if (view.Length < sizeof(EFI_IFR_QUESTION_REF3_2) || Read16(view.Bytes + 2) == 0) return EFI_SUCCESS;
  CHAR16 *wanted = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), Read16(view.Bytes + 2), nullptr);
  if (wanted == nullptr) return EFI_SUCCESS;
  UINT32 matches = 0;
  PAGE_INFO *match = nullptr;
  UINT32 count = FinishedPageCount();
  for (UINT32 number = 1; number < count; number++) {
    PAGE_INFO *candidate = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &candidate)) || candidate->HiiHandle == 0 ||
        (candidate->Flags & PAGE_FLAG_TOP_LEVEL) == 0) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
    CHAR16 *text = nullptr;
    if (!EFI_ERROR(GetHiiHandleDevicePath(candidate->HiiHandle, &path)) && !EFI_ERROR(DevicePathToText(path, &text))) {
      if (CompareStringsN(text, wanted, ~static_cast<UINTN>(0)) == 0) {
        matches++;
        match = candidate;
      }
      FreePoolAndClear(&text);
    }
  }
  FreePoolAndClear(&wanted);
  if (matches > 1) return EFI_INVALID_PARAMETER;
  if (matches == 1) *page = match;
  return EFI_SUCCESS;
}

// QUESTION_REF2 and QUESTION_REF3: the value of the question whose id is
// popped.
EFI_STATUS EvaluateQuestionRefById(const OPCODE_VIEW &view, const CONTROL_INFO *control, PAGE_INFO *page,
                                   IFR_EXPRESSION_VALUE *result) {
  UINT16 id = 0;
  bool undefined = false;
  EFI_STATUS status = PopIdOperand(&id, &undefined);
  if (EFI_ERROR(status)) return status;
  if (undefined) {
    SetExpressionUndefined(result);
    return EFI_SUCCESS;
  }
  PAGE_INFO *source = page;
  if (view.Bytes[0] == EFI_IFR_QUESTION_REF3_OP) {
    status = QuestionRef3Page(view, control, page, &source);
    if (EFI_ERROR(status)) return status;
  }
  return GetQuestionValueById(id, source, result);
}

// STRING_REF2: an existing string id, or the id of a new empty string.
EFI_STATUS EvaluateStringRef2(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  UINT16 id = 0;
  bool undefined = false;
  EFI_STATUS status = PopIdOperand(&id, &undefined);
  if (EFI_ERROR(status)) return status;
  if (undefined) {
    SetExpressionUndefined(result);
    return EFI_SUCCESS;
  }
  CHAR16 *text = id != 0 ? LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), id, nullptr) : nullptr;
  if (text != nullptr) {
    FreePoolAndClear(&text);
    SetExpressionString(result, id);
    return EFI_SUCCESS;
  }
  return AddExpressionString(control->HiiHandle, u"", result);
}

// Handles one op-code of the table (IsExpressionOpcode), long enough for
// its fields: pops its operands and stores its value in *result.
EFI_STATUS EvaluateOpcode(const OPCODE_VIEW &view, const CONTROL_INFO *control, PAGE_INFO *page,
                          IFR_EXPRESSION_VALUE *result) {
  UINT8 op = view.Bytes[0];
  if (DecodeExpressionConstant(view.Bytes, view.Length, result)) return EFI_SUCCESS;
  switch (op) {
    case EFI_IFR_EQ_ID_VAL_OP:
    case EFI_IFR_EQ_ID_ID_OP:
    case EFI_IFR_EQ_ID_VAL_LIST_OP:
      return EvaluateEqId(view, page, control, result);
    case EFI_IFR_TO_LOWER_OP:
    case EFI_IFR_TO_UPPER_OP:
      return ExprChangeCase(control, op == EFI_IFR_TO_LOWER_OP, result);
    case EFI_IFR_VERSION_OP:
      SetExpressionInteger(result, EFI_IFR_TYPE_NUM_SIZE_16, IFR_EXPRESSION_VERSION);
      return EFI_SUCCESS;
    case EFI_IFR_MATCH_OP:
      return ExprMatch(control, result);
    case EFI_IFR_MATCH2_OP: {
      EFI_GUID syntax;
      memcpy(&syntax, view.Bytes + 2, sizeof(syntax));
      return ExprMatch2(control, &syntax, result);
    }
    case EFI_IFR_RULE_REF_OP:
      return EvaluateRuleRef(view.Bytes[2], page, result);
    case EFI_IFR_QUESTION_REF1_OP:
      return GetQuestionValueById(Read16(view.Bytes + 2), page, result);
    case EFI_IFR_QUESTION_REF2_OP:
    case EFI_IFR_QUESTION_REF3_OP:
      return EvaluateQuestionRefById(view, control, page, result);
    case EFI_IFR_TO_UINT_OP:
      return ExprToUint(control, result);
    case EFI_IFR_TO_STRING_OP:
      return ExprToString(control, view.Bytes[2], result);
    case EFI_IFR_TO_BOOLEAN_OP:
      return ExprToBoolean(control, result);
    case EFI_IFR_MID_OP:
      return ExprMid(control, result);
    case EFI_IFR_FIND_OP:
      return ExprFind(control, view.Bytes[2], result);
    case EFI_IFR_TOKEN_OP:
      return ExprToken(control, result);
    case EFI_IFR_STRING_REF2_OP:
      return EvaluateStringRef2(control, result);
    case EFI_IFR_UNDEFINED_OP:
      SetExpressionUndefined(result);
      return EFI_SUCCESS;
    case EFI_IFR_LENGTH_OP:
      return ExprLength(control, result);
    case EFI_IFR_DUP_OP: {
      EFI_STATUS status = PopExpressionValue(result);
      if (!EFI_ERROR(status)) status = PushExpressionValue(result);
      return status;
    }
    case EFI_IFR_THIS_OP:
      return GetControlQuestionValue(control, result);
    case EFI_IFR_SPAN_OP:
      return ExprSpan(control, view.Bytes[2], result);
    case EFI_IFR_CATENATE_OP:
      return ExprCatenate(control, result);
    default:
      return EvaluateExpressionOperator(op, control, result);
  }
}

// Op-codes an expression may start at.
bool IsExpressionStart(UINT8 op) {
  switch (op) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_NO_SUBMIT_IF_OP:
    case EFI_IFR_INCONSISTENT_IF_OP:
    case EFI_IFR_GRAY_OUT_IF_OP:
    case EFI_IFR_DISABLE_IF_OP:
    case EFI_IFR_VALUE_OP:
    case EFI_IFR_RULE_OP:
      return true;
    default:
      return false;
  }
}

// The walk of EvaluateIfrExpressionWithin, on stacks that look empty.
// *state follows the offset reached.
EFI_STATUS Walk(const CONTROL_INFO *control, const UINT8 *start, UINTN available, IFR_EXPRESSION_VALUE *result,
                UINTN *state) {
  UINT8 startLength = start[1] & EFI_IFR_LENGTH_MASK;
  if (startLength < 2 || startLength > available) return EFI_INVALID_PARAMETER;
  if (start[0] == EFI_IFR_NO_SUBMIT_IF_OP || start[0] == EFI_IFR_INCONSISTENT_IF_OP) gCurrentCheckRecord = start;
  EFI_STATUS status = PushExpressionOpcode(start[0]);
  if (EFI_ERROR(status)) return status;
  PAGE_INFO *page = ExpressionControlPage(control);
  UINTN offset = startLength;
  while (ExpressionOpcodeDepth() != 0) {
    *state = offset;
    if (available - offset < 2) return EFI_INVALID_PARAMETER;
    OPCODE_VIEW view = {start + offset, static_cast<UINT8>(start[offset + 1] & EFI_IFR_LENGTH_MASK)};
    if (view.Length < 2 || view.Length > available - offset) return EFI_INVALID_PARAMETER;
    if (IsExpressionOpcode(view.Bytes[0])) {
      if (view.Length < MinimumLength(view.Bytes[0])) return EFI_INVALID_PARAMETER;
      IFR_EXPRESSION_VALUE value;
      status = EvaluateOpcode(view, control, page, &value);
      if (!EFI_ERROR(status)) status = PushExpressionValue(&value);
      if (EFI_ERROR(status)) return status;
      offset += view.Length;
      continue;
    }
    status = PopExpressionOpcode(nullptr);
    if (EFI_ERROR(status)) return status;
    if (ExpressionOpcodeDepth() == 0 && view.Bytes[0] == EFI_IFR_END_OP) offset += view.Length;
  }
  *state = offset;
  status = PopExpressionValue(result);
  if (EFI_ERROR(status)) return status;
  return ExpressionValueDepth() == 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

}  // namespace

// Evaluates the control's condition expression up to the end of the
// package that holds it.
EFI_STATUS EvaluateIfrExpression(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result, UINTN *state) {
  const UINT8 *start =
      control != nullptr ? reinterpret_cast<const UINT8 *>(static_cast<UINTN>(control->Condition)) : nullptr;
  return EvaluateIfrExpressionWithin(control, IfrBytesAvailable(start), result, state);
}

// Evaluates the control's condition expression within `available` bytes on
// stacks that look empty; an interrupted evaluation's entries and check
// record are kept and restored.
// result: the value, type OTHER when nothing was evaluated; state: bytes
// consumed. Returns the first failure of the walk.
EFI_STATUS EvaluateIfrExpressionWithin(const CONTROL_INFO *control, UINTN available, IFR_EXPRESSION_VALUE *result,
                                       UINTN *state) {
  if (control == nullptr || result == nullptr || state == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  memset(result, 0, sizeof(*result));
  result->Type = EFI_IFR_TYPE_OTHER;
  *state = 0;
  const UINT8 *start = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(control->Condition));
  if (start == nullptr || available < 2 || !IsExpressionStart(start[0])) {
    return EFI_SUCCESS;
  }
  const UINT8 *savedCheckRecord = gCurrentCheckRecord;
  IFR_EXPRESSION_STACK_MARK mark;
  SaveExpressionStacks(&mark);
  IFR_EXPRESSION_VALUE value;
  BeginExpressionStrings();
  EFI_STATUS status = Walk(control, start, available, &value, state);
  EndExpressionStrings();
  if (!EFI_ERROR(status)) *result = value;
  RestoreExpressionStacks(&mark);
  gCurrentCheckRecord = savedCheckRecord;
  return status;
}

// Length of a condition op-code with its scope, nested scopes followed to
// the END that closes it, within the package that holds it. 0 for other
// op-codes and for a scope that is damaged or does not close there.
UINTN GetConditionLength(const UINT8 *op) {
  if (op == nullptr) return 0;
  switch (op[0]) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_NO_SUBMIT_IF_OP:
    case EFI_IFR_INCONSISTENT_IF_OP:
    case EFI_IFR_GRAY_OUT_IF_OP:
    case EFI_IFR_DISABLE_IF_OP:
      return IfrScopeSpan(op, IfrBytesAvailable(op), nullptr);
    default:
      return 0;
  }
}

// Bytes from an op-code that starts an expression to the end of that
// expression as the evaluator reads it: the op-code, the expression
// op-codes after it, and the END that closes them when one follows. 0 for
// a zero-length op-code.
UINTN GetExpressionLength(const UINT8 *op) {
  UINTN available = IfrBytesAvailable(op);
  UINTN offset = IfrOpcodeLength(op, available);
  if (offset == 0) return 0;
  for (;;) {
    UINT8 length = IfrOpcodeLength(op + offset, available - offset);
    if (length == 0) return offset;
    if (!IsExpressionOpcode(op[offset])) {
      return op[offset] == EFI_IFR_END_OP ? offset + length : offset;
    }
    offset += length;
  }
}
