// The op-code stack (see ifr_opcode_stack.h).
#include "ifr_opcode_stack.h"

#include "engine_utility.h"

static UINT8 *gOpcodeStackBase;
static UINT8 *gOpcodeStackEnd;
static UINT8 *gOpcodeStackTop;

// Pushes an op-code, growing the stack to (entries in use + 100) entries.
EFI_STATUS PushOpcode(UINT8 opcode) {
  if (gOpcodeStackTop == gOpcodeStackEnd) {
    UINTN used = static_cast<UINTN>(gOpcodeStackTop - gOpcodeStackBase);
    UINTN capacity = used + 100 * OPCODE_STACK_ENTRY_SIZE;
    UINT8 *grown = static_cast<UINT8 *>(ReallocBuffer(gOpcodeStackBase, used, capacity));
    if (grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    gOpcodeStackBase = grown;
    gOpcodeStackTop = grown + used;
    gOpcodeStackEnd = grown + capacity;
  }
  gOpcodeStackTop[0] = 0;
  gOpcodeStackTop[1] = opcode;
  gOpcodeStackTop += OPCODE_STACK_ENTRY_SIZE;
  return EFI_SUCCESS;
}

// Pops the top op-code; EFI_ACCESS_DENIED with op-code 0 when empty.
EFI_STATUS PopOpcode(UINT8 *opcode) {
  if (gOpcodeStackTop == gOpcodeStackBase) {
    if (opcode != nullptr) {
      *opcode = 0;
    }
    return EFI_ACCESS_DENIED;
  }
  gOpcodeStackTop -= OPCODE_STACK_ENTRY_SIZE;
  if (opcode != nullptr) {
    *opcode = gOpcodeStackTop[1];
  }
  return EFI_SUCCESS;
}

// Entries on the stack.
UINTN OpcodeStackDepth() { return static_cast<UINTN>(gOpcodeStackTop - gOpcodeStackBase) / OPCODE_STACK_ENTRY_SIZE; }

// Frees the stack.
VOID FreeOpcodeStack() {
  FreePoolAndClear(&gOpcodeStackBase);
  gOpcodeStackTop = nullptr;
  gOpcodeStackEnd = nullptr;
}
