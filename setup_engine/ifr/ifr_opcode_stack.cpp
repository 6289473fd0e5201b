// The parser's op-code stack calls onto the evaluator's (see
// ifr_opcode_stack.h).
#include "ifr_opcode_stack.h"

#include "ifr_expression.h"

// Pushes an op-code on the shared stack.
EFI_STATUS PushOpcode(UINT8 opcode) { return PushExpressionOpcode(opcode); }

// Pops the top op-code; EFI_ACCESS_DENIED with op-code 0 when empty.
EFI_STATUS PopOpcode(UINT8 *opcode) {
  UINT8 popped = 0;
  EFI_STATUS status = PopExpressionOpcode(&popped);
  if (opcode != nullptr) {
    *opcode = EFI_ERROR(status) ? 0 : popped;
  }
  return status;
}

// Entries above the floor of the shared stack.
UINTN OpcodeStackDepth() { return ExpressionOpcodeDepth(); }

// Drops the parser's entries; the block is freed when nothing lies below.
VOID FreeOpcodeStack() { ResetExpressionOpcodeStack(); }
