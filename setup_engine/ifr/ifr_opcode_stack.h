// The parser's view of the engine's op-code stack: the expression
// evaluator's op-code stack (gExpressionOpcodeStack), so that the parser and
// the evaluator share one stack.
#pragma once

#include "uefi/uefi.h"

// Pushes an op-code; EFI_OUT_OF_RESOURCES when the stack cannot grow.
EFI_STATUS PushOpcode(UINT8 opcode);
// Pops the top op-code into *opcode; EFI_ACCESS_DENIED (and op-code 0) when
// the stack is empty.
EFI_STATUS PopOpcode(UINT8 *opcode);
// Number of entries on the stack.
UINTN OpcodeStackDepth();
// Empties the stack (down to the floor of an evaluation it interrupts).
VOID FreeOpcodeStack();
