// The engine's op-code stack: 23-byte entries with the op-code in byte 1,
// shared by the IFR parser and the expression evaluator. It grows to the
// entries in use plus 100.
#pragma once

#include "uefi/uefi.h"

constexpr UINTN OPCODE_STACK_ENTRY_SIZE = 23;

// Pushes an op-code; EFI_OUT_OF_RESOURCES when the stack cannot grow.
EFI_STATUS PushOpcode(UINT8 opcode);
// Pops the top op-code into *opcode; EFI_ACCESS_DENIED (and op-code 0) when
// the stack is empty.
EFI_STATUS PopOpcode(UINT8 *opcode);
// Number of entries on the stack.
UINTN OpcodeStackDepth();
// Frees the stack.
VOID FreeOpcodeStack();
