// What the engine's IFR readers share: the question-header layout, the
// kinds of op-code they tell apart, and the one bounded walk over op-codes
// (how far a package goes from an op-code, an op-code's scope within
// that). Nothing reads past the bound, and an op-code shorter than its
// header ends a walk.
#pragma once

#include "uefi/hii/ifr.h"
#include "uefi/uefi_base.h"

// Question header fields of a statement op-code: varstore id at byte 8,
// varstore offset at byte 10, and a question op-code is at least 13 bytes;
// byte 13 of ONE_OF and NUMERIC holds the storage size bits.
constexpr UINT8 QUESTION_VARSTORE_ID = 8;
constexpr UINT8 QUESTION_VAR_OFFSET = 10;
constexpr UINT8 QUESTION_MIN_LENGTH = 13;
constexpr UINT8 QUESTION_SIZE_FLAGS = 13;

// Suppress-if, gray-out-if, disable-if, inconsistent-if and no-submit-if.
inline bool IfrIsConditionOp(UINT8 op) {
  return op == EFI_IFR_SUPPRESS_IF_OP || op == EFI_IFR_GRAY_OUT_IF_OP || op == EFI_IFR_DISABLE_IF_OP ||
         op == EFI_IFR_INCONSISTENT_IF_OP || op == EFI_IFR_NO_SUBMIT_IF_OP;
}

// Bytes from `op` to the end of the forms package that holds it, among the
// form-set items' packages (the engine's own synthesized one included).
// For op-codes outside every loaded package (records built by their
// callers) there is no package to bound them: IFR_UNBOUNDED.
constexpr UINTN IFR_UNBOUNDED = ~static_cast<UINTN>(0) >> 1;
UINTN IfrBytesAvailable(const UINT8 *op);
// The HII handle of the form-set item whose package holds `op`; FALSE for
// an op-code outside every loaded package.
BOOLEAN IfrOwningHiiHandle(const UINT8 *op, UINT64 *hiiHandle);

// Length of the op-code at `op` when it is whole within `available` bytes
// (at least its 2-byte header); 0 otherwise.
UINT8 IfrOpcodeLength(const UINT8 *op, UINTN available);

// Bytes of `op` with its whole scope (through the END that closes it, or
// just `op` when it opens none) within `available` bytes; 0 when the scope
// does not close inside them or an op-code on the way is damaged.
// *inside, when given, counts the op-codes after `op`, the END included.
UINTN IfrScopeSpan(const UINT8 *op, UINTN available, UINT32 *inside);
