// The condition state of a control: its form-map expressions run first,
// then the conditions from the outermost one that governs it down to its
// statement are evaluated, one level per open scope, and folded from the
// innermost outwards. Compiled controls with user-access bits take their
// state from the bits and the password access level instead.
#include "control_condition.h"

#include "form_tables.h"
#include "ifr_expression.h"
#include "ifr_scope_walk.h"
#include "uefi/hii/ifr.h"

namespace {

const UINT8 *Address(UINT64 value) { return reinterpret_cast<const UINT8 *>(static_cast<UINTN>(value)); }


bool IsCheckOp(UINT8 op) { return op == EFI_IFR_NO_SUBMIT_IF_OP || op == EFI_IFR_INCONSISTENT_IF_OP; }

// The state a condition op-code gives when its expression is true.
UINT8 TrueState(UINT8 op) {
  switch (op) {
    case EFI_IFR_GRAY_OUT_IF_OP: return COND_GRAYED_OUT;
    case EFI_IFR_INCONSISTENT_IF_OP: return COND_INCONSISTENT;
    case EFI_IFR_NO_SUBMIT_IF_OP: return COND_NO_SUBMIT;
    default: return COND_SUPPRESSED;
  }
}

// Evaluates the condition at `at` on a working copy of the control. A
// failing evaluation or a value other than TRUE counts as false. *next gets
// the position after the condition's expression: after a failure the
// evaluator stopped inside it, and resuming there would take the END of a
// scope inside the expression for the END of a condition.
bool ConditionIsTrue(const CONTROL_INFO *control, const UINT8 *at, const UINT8 **next) {
  CONTROL_INFO copy = *control;
  copy.Condition = static_cast<UINT64>(reinterpret_cast<UINTN>(at));
  IFR_EXPRESSION_VALUE value;
  UINTN consumed = 0;
  EFI_STATUS status = EvaluateIfrExpression(&copy, &value, &consumed);
  if (EFI_ERROR(status)) consumed = GetExpressionLength(at);
  *next = at + (consumed != 0 ? consumed : (at[1] & EFI_IFR_LENGTH_MASK));
  return !EFI_ERROR(status) && value.Type == EFI_IFR_TYPE_BOOLEAN && value.Value.b != 0;
}

// Length of an op-code with its whole scope within its package; 0 when
// it is damaged or its scope does not close there.
UINTN ScopeLength(const UINT8 *op) { return IfrScopeSpan(op, IfrBytesAvailable(op), nullptr); }

// Folds the levels from the innermost outwards.
UINT8 FoldLevels(const UINT8 *levels, UINT32 count) {
  UINT8 result = COND_SHOWN;
  for (UINT32 i = count; i-- > 0;) {
    UINT8 state = levels[i];
    if (result == COND_SHOWN || result == COND_INCONSISTENT || result == COND_NO_SUBMIT) {
      result = state;
    } else if (result == COND_GRAYED_OUT && state != COND_SHOWN) {
      result = state;
    }
  }
  return result;
}

// Walks from the outermost condition to the statement (see the file
// comment). The walk also ends when the outermost scope closes, at a
// zero-length op-code, or beyond MAX_CONDITION_LEVELS levels.
UINT8 WalkConditions(const CONTROL_INFO *control, const UINT8 *condition, const UINT8 *statement) {
  if (!IfrIsConditionOp(condition[0])) return COND_SHOWN;
  UINT8 levels[MAX_CONDITION_LEVELS];
  UINT32 count = 0;
  const UINT8 *at = nullptr;
  bool truth = ConditionIsTrue(control, condition, &at);
  if (truth && condition[0] != EFI_IFR_GRAY_OUT_IF_OP) return TrueState(condition[0]);
  levels[count++] = truth ? COND_GRAYED_OUT : COND_SHOWN;
  if (IsCheckOp(condition[0])) return FoldLevels(levels, count);
  UINTN available = IfrBytesAvailable(condition);
  while (at != statement) {
    if (at < condition || static_cast<UINTN>(at - condition) >= available) break;
    UINT8 length = IfrOpcodeLength(at, available - static_cast<UINTN>(at - condition));
    if (length == 0) break;
    UINT8 op = at[0];
    if (IfrIsConditionOp(op)) {
      if (count == MAX_CONDITION_LEVELS) break;
      const UINT8 *next = nullptr;
      levels[count++] = ConditionIsTrue(control, at, &next) ? TrueState(op) : COND_SHOWN;
      if (IsCheckOp(op)) break;
      at = next;
    } else if (op == EFI_IFR_END_OP) {
      if (--count == 0) break;
      at += length;
    } else {
      UINTN skip = (at[1] & EFI_IFR_SCOPE_BIT) != 0 ? ScopeLength(at) : length;
      if (skip == 0) break;
      // A scope that holds the statement (a form, or a statement such as a
      // subtitle with its own scope) is stepped into: conditions inside it
      // govern the statement too.
      bool holdsStatement = statement != nullptr && statement > at && statement < at + skip;
      if ((at[1] & EFI_IFR_SCOPE_BIT) != 0 && (holdsStatement || op == EFI_IFR_FORM_OP || op == EFI_IFR_FORM_MAP_OP)) {
        if (count == MAX_CONDITION_LEVELS) break;
        levels[count++] = COND_SHOWN;
        at += length;
      } else {
        at += skip;
      }
    }
  }
  return FoldLevels(levels, count);
}

// Runs the READ, WRITE and DEFAULT-with-expression op-codes directly in the
// statement's scope; a READ result that is not undefined becomes the
// question's value.
VOID RunMapExpressions(const CONTROL_INFO *control) {
  const UINT8 *statement = Address(control->Statement);
  if (statement == nullptr || (statement[1] & EFI_IFR_SCOPE_BIT) == 0) return;
  PAGE_INFO *page = nullptr;
  if (EFI_ERROR(GetPageRecord(control->PageNumber, &page))) page = nullptr;
  UINTN available = IfrBytesAvailable(statement);
  UINT8 first = IfrOpcodeLength(statement, available);
  if (first == 0) return;
  const UINT8 *at = statement + first;
  for (;;) {
    UINTN left = available - static_cast<UINTN>(at - statement);
    UINT8 length = IfrOpcodeLength(at, left);
    if (length == 0 || at[0] == EFI_IFR_END_OP) return;
    bool scoped = (at[1] & EFI_IFR_SCOPE_BIT) != 0;
    if (at[0] == EFI_IFR_READ_OP || at[0] == EFI_IFR_WRITE_OP || (at[0] == EFI_IFR_DEFAULT_OP && scoped)) {
      IFR_EXPRESSION_VALUE result;
      if (!EFI_ERROR(EvaluateMapExpression(at, control, &result)) && at[0] == EFI_IFR_READ_OP &&
          result.Type != EFI_IFR_TYPE_UNDEFINED && page != nullptr) {
        SetQuestionValueById(control->QuestionId, page, &result);
      }
    }
    UINTN skip = scoped ? ScopeLength(at) : length;
    if (skip == 0) return;
    at += skip;
  }
}

}  // namespace

// The state of a control (see control_condition.h): user-access bits first,
// then the IFR conditions from its condition op-code.
UINT8 EvaluateControlCondition(const CONTROL_INFO *control) {
  if (control == nullptr) return COND_SHOWN;
  if ((control->Flags & CONTROL_FLAG_MAP_EXPRESSION) != 0) RunMapExpressions(control);
  UINT32 access = (control->Flags & CONTROL_USER_ACCESS_MASK) >> CONTROL_USER_ACCESS_SHIFT;
  if (access != 0) {
    if (gPasswordAccessLevel != PASSWORD_ACCESS_USER) return COND_SHOWN;
    return access == USER_ACCESS_GRAYED ? COND_GRAYED_OUT : (access == USER_ACCESS_HIDDEN ? COND_SUPPRESSED : COND_SHOWN);
  }
  const UINT8 *condition = Address(control->Condition);
  if (condition == nullptr) return COND_SHOWN;
  return WalkConditions(control, condition, Address(control->Statement));
}

// The state of a temporary control made of the given control's HII handle,
// page and question id with the given condition and statement.
UINT8 EvaluateOpCodeCondition(const CONTROL_INFO *control, const UINT8 *conditionOp, const UINT8 *statementOp) {
  if (control == nullptr) return COND_SHOWN;
  CONTROL_INFO temporary{};
  temporary.HiiHandle = control->HiiHandle;
  temporary.PageNumber = control->PageNumber;
  temporary.QuestionId = control->QuestionId;
  temporary.Condition = static_cast<UINT64>(reinterpret_cast<UINTN>(conditionOp));
  temporary.Statement = static_cast<UINT64>(reinterpret_cast<UINTN>(statementOp));
  return EvaluateControlCondition(&temporary);
}
