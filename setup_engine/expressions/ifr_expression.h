// The IFR expression evaluator: the value record, the two expression stacks
// kept between evaluations, the main evaluator of condition, VALUE and rule
// expressions, the smaller evaluator of form-map READ, WRITE and default
// expressions, value comparison, question values by id and the string
// operations.
#pragma once

#include <cstddef>

#include "control_info.h"
#include "page_info.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/unicode_collation.h"
#include "uefi/uefi.h"

// One value of an expression: the IFR value type (EFI_IFR_TYPE_*) and the
// value. Integers fill the first 8 value bytes; a boolean is one byte.
struct EFI_PACKED IFR_EXPRESSION_VALUE {
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
};
static_assert(sizeof(IFR_EXPRESSION_VALUE) == 23, "IFR_EXPRESSION_VALUE layout");
static_assert(offsetof(IFR_EXPRESSION_VALUE, Value) == 1, "IFR_EXPRESSION_VALUE layout");

// A growing stack of 23-byte entries: Base..Top in use, Base..End allocated.
struct IFR_EXPRESSION_STACK {
  IFR_EXPRESSION_VALUE *Base;
  IFR_EXPRESSION_VALUE *Top;
  IFR_EXPRESSION_VALUE *End;
};

// Entries a stack gains beyond those in use each time it grows.
constexpr UINTN EXPRESSION_STACK_GROWTH = 100;
// RULE_REF evaluations nest at most this deep; a rule that refers to itself
// would otherwise recurse without end.
constexpr UINT32 MAX_RULE_NESTING = 32;
// VERSION pushes the UEFI revision the evaluator follows (2.31).
constexpr UINT16 IFR_EXPRESSION_VERSION = 0x0231;
// All ones as the result of a failed FIND.
constexpr UINT64 IFR_NOT_FOUND_INDEX = ~0ull;

// Op-code stack entries hold the op-code in the first value byte (type 0).
extern IFR_EXPRESSION_STACK gExpressionOpcodeStack;
extern IFR_EXPRESSION_STACK gExpressionValueStack;
// The inconsistent-if or no-submit-if op-code being evaluated; null otherwise.
extern const UINT8 *gCurrentCheckRecord;
// Located on the first case conversion or match and kept.
extern EFI_UNICODE_COLLATION_PROTOCOL *gUnicodeCollation;

// ---- Stacks (ifr_expression_stack.cpp) ----

// Grows the stack at *base to (entries in use + 100) entries, copying the
// used part and freeing the old block. EFI_OUT_OF_RESOURCES when the pool
// has no room (the stack is then unchanged).
EFI_STATUS GrowExpressionStack(IFR_EXPRESSION_VALUE **base, IFR_EXPRESSION_VALUE **top, IFR_EXPRESSION_VALUE **end);
// Push and pop the op-code stack; popping it empty is EFI_ACCESS_DENIED.
EFI_STATUS PushExpressionOpcode(UINT8 op);
EFI_STATUS PopExpressionOpcode(UINT8 *op);
// Push and pop the value stack; popping it empty is EFI_ACCESS_DENIED.
EFI_STATUS PushExpressionValue(const IFR_EXPRESSION_VALUE *value);
EFI_STATUS PopExpressionValue(IFR_EXPRESSION_VALUE *value);
// Frees both stacks and the table of expression strings (teardown).
VOID FreeExpressionStacks();
VOID FreeExpressionStrings();
// Forgets the expression strings of a package list that goes away.
VOID ForgetExpressionStrings(UINT64 hiiHandle);
// Drops the op-code entries above the floor; frees the op-code block when
// the floor is 0 (no evaluation is interrupted). The parser's reset.
VOID ResetExpressionOpcodeStack();
// What SaveExpressionStacks records: the stacks' depths and floors.
struct IFR_EXPRESSION_STACK_MARK {
  UINTN OpcodeTop;
  UINTN OpcodeFloor;
  UINTN ValueTop;
  UINTN ValueFloor;
};
// Starts a nested evaluation (a RULE_REF, or an evaluation from inside a
// callback or the parser): both stacks look empty to it and pops cannot
// reach the entries of the evaluation it interrupts.
VOID SaveExpressionStacks(IFR_EXPRESSION_STACK_MARK *mark);
// Ends it: both stacks are as they were at SaveExpressionStacks.
VOID RestoreExpressionStacks(const IFR_EXPRESSION_STACK_MARK *mark);
// Entries above the floor of each stack.
UINTN ExpressionOpcodeDepth();
UINTN ExpressionValueDepth();

// ---- Evaluation (ifr_expression.cpp) ----

// Evaluates the expression at the control's condition address (a suppress-if,
// no-submit-if, inconsistent-if, gray-out-if, disable-if or VALUE op-code).
// *result gets the value (type OTHER when nothing was evaluated) and *state
// the number of bytes consumed from the condition address (0 on an early
// failure, the offset reached on a later one).
EFI_STATUS EvaluateIfrExpression(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result, UINTN *state);
// EvaluateIfrExpression over at most `available` bytes from the condition
// address: an op-code that does not fit is EFI_INVALID_PARAMETER. For
// callers that know where the forms package ends.
EFI_STATUS EvaluateIfrExpressionWithin(const CONTROL_INFO *control, UINTN available, IFR_EXPRESSION_VALUE *result,
                                       UINTN *state);
// Length of a condition op-code (suppress-if, no-submit-if, inconsistent-if,
// gray-out-if, disable-if) with its whole scope; 0 for any other op-code.
UINTN GetConditionLength(const UINT8 *op);
// Length from an op-code that starts an expression to the end of the
// expression as the evaluator reads it (its closing END included), found
// without evaluating it: where a walk resumes after an evaluation that
// failed part-way. 0 for a zero-length op-code.
UINTN GetExpressionLength(const UINT8 *op);
// Compares two values of types below OTHER: integers (and booleans, dates,
// times) as unsigned 64-bit numbers give 1, 0 or -1; two strings the
// difference of their first differing characters. *order gets the result;
// EFI_INVALID_PARAMETER when the values cannot be compared.
EFI_STATUS CompareExpressionValues(const IFR_EXPRESSION_VALUE *a, const IFR_EXPRESSION_VALUE *b, UINT64 hiiHandle,
                                   INT64 *order);

// ---- Form-map expressions (ifr_expression_map.cpp) ----

// Evaluates the READ, WRITE or DEFAULT expression that starts at `firstOp`
// up to the end of its scope for `control`. *result is UNDEFINED when the
// expression leaves nothing.
EFI_STATUS EvaluateMapExpression(const UINT8 *firstOp, const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result);
// EvaluateMapExpression over at most `available` bytes from `firstOp`.
EFI_STATUS EvaluateMapExpressionWithin(const UINT8 *firstOp, UINTN available, const CONTROL_INFO *control,
                                       IFR_EXPRESSION_VALUE *result);

// ---- Question values (ifr_expression_questions.cpp) ----

// Value of the question `questionId` as seen from `page` (see the .cpp for
// the search order). EFI_NOT_FOUND when no control has the id or the page
// has no HII handle.
EFI_STATUS GetQuestionValueById(UINT16 questionId, const PAGE_INFO *page, IFR_EXPRESSION_VALUE *value);
// Writes the first bytes of `value` (the question's storage width, at most
// 8) into the question's storage in the working cache.
EFI_STATUS SetQuestionValueById(UINT16 questionId, const PAGE_INFO *page, const IFR_EXPRESSION_VALUE *value);
// First page with an HII handle whose form set has `guid`.
EFI_STATUS FindPageByFormSetGuid(const EFI_GUID *guid, PAGE_INFO **page);

// ---- String operations (ifr_expression_strings.cpp) ----
// Each pops its operands from the value stack and stores one value in
// *result; strings are those of the control's HII handle and new strings are
// added to it. An UNDEFINED operand gives an UNDEFINED result.

EFI_STATUS ExprToString(const CONTROL_INFO *control, UINT8 format, IFR_EXPRESSION_VALUE *result);
EFI_STATUS ExprToUint(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result);
EFI_STATUS ExprCatenate(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result);
EFI_STATUS ExprMatch(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result);
EFI_STATUS ExprMatch2(const CONTROL_INFO *control, const EFI_GUID *syntax, IFR_EXPRESSION_VALUE *result);
EFI_STATUS ExprFind(const CONTROL_INFO *control, UINT8 format, IFR_EXPRESSION_VALUE *result);
EFI_STATUS ExprMid(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result);
EFI_STATUS ExprToken(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result);
EFI_STATUS ExprSpan(const CONTROL_INFO *control, UINT8 flags, IFR_EXPRESSION_VALUE *result);
// TO_LOWER (lower true) and TO_UPPER through Unicode Collation.
EFI_STATUS ExprChangeCase(const CONTROL_INFO *control, BOOLEAN lower, IFR_EXPRESSION_VALUE *result);
// LENGTH of a string.
EFI_STATUS ExprLength(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result);
// TO_BOOLEAN of any value.
EFI_STATUS ExprToBoolean(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result);
