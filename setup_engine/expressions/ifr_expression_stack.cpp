// The two expression stacks: op-codes and values, kept between evaluations
// and grown in steps of 100 entries beyond those in use.
#include <cstring>

#include "engine_utility.h"
#include "ifr_expression.h"

IFR_EXPRESSION_STACK gExpressionOpcodeStack;
IFR_EXPRESSION_STACK gExpressionValueStack;

// Entries below a floor belong to an interrupted evaluation. Kept as counts
// so that they survive the stack block moving when it grows.
static UINTN gOpcodeFloor;
static UINTN gValueFloor;

// Replaces the stack block at *base by one of (used + 100) entries holding
// the used entries; *top and *end follow. The old block is freed.
// Returns EFI_OUT_OF_RESOURCES (stack unchanged) when the pool is exhausted.
EFI_STATUS GrowExpressionStack(IFR_EXPRESSION_VALUE **base, IFR_EXPRESSION_VALUE **top, IFR_EXPRESSION_VALUE **end) {
  if (base == nullptr || top == nullptr || end == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN used = *base != nullptr ? static_cast<UINTN>(*top - *base) : 0;
  UINTN capacity = used + EXPRESSION_STACK_GROWTH;
  auto *block = static_cast<IFR_EXPRESSION_VALUE *>(AllocZeroedPool(capacity * sizeof(IFR_EXPRESSION_VALUE)));
  if (block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (used != 0) {
    memcpy(block, *base, used * sizeof(IFR_EXPRESSION_VALUE));
  }
  FreePoolAndClear(base);
  *base = block;
  *top = block + used;
  *end = block + capacity;
  return EFI_SUCCESS;
}

// Pushes one entry, growing the stack when it is full.
static EFI_STATUS PushEntry(IFR_EXPRESSION_STACK *stack, const IFR_EXPRESSION_VALUE *entry) {
  if (stack->Top == stack->End) {
    EFI_STATUS status = GrowExpressionStack(&stack->Base, &stack->Top, &stack->End);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  memcpy(stack->Top, entry, sizeof(*entry));
  stack->Top++;
  return EFI_SUCCESS;
}

// Pops one entry; EFI_ACCESS_DENIED when the stack is empty down to `floor`.
static EFI_STATUS PopEntry(IFR_EXPRESSION_STACK *stack, UINTN floor, IFR_EXPRESSION_VALUE *entry) {
  if (stack->Base == nullptr || static_cast<UINTN>(stack->Top - stack->Base) <= floor) {
    return EFI_ACCESS_DENIED;
  }
  stack->Top--;
  memcpy(entry, stack->Top, sizeof(*entry));
  return EFI_SUCCESS;
}

// Pushes an op-code: a type-0 entry with the op-code in its first value byte.
EFI_STATUS PushExpressionOpcode(UINT8 op) {
  IFR_EXPRESSION_VALUE entry = {};
  entry.Value.u8 = op;
  return PushEntry(&gExpressionOpcodeStack, &entry);
}

// Pops an op-code into *op; EFI_ACCESS_DENIED when none is left.
EFI_STATUS PopExpressionOpcode(UINT8 *op) {
  IFR_EXPRESSION_VALUE entry;
  EFI_STATUS status = PopEntry(&gExpressionOpcodeStack, gOpcodeFloor, &entry);
  if (!EFI_ERROR(status) && op != nullptr) {
    *op = entry.Value.u8;
  }
  return status;
}

// Pushes a copy of *value on the value stack.
EFI_STATUS PushExpressionValue(const IFR_EXPRESSION_VALUE *value) {
  if (value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return PushEntry(&gExpressionValueStack, value);
}

// Pops the top value into *value; EFI_ACCESS_DENIED when none is left.
EFI_STATUS PopExpressionValue(IFR_EXPRESSION_VALUE *value) {
  if (value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return PopEntry(&gExpressionValueStack, gValueFloor, value);
}

// Used entries of a stack.
static UINTN StackDepth(const IFR_EXPRESSION_STACK *stack) {
  return stack->Base != nullptr ? static_cast<UINTN>(stack->Top - stack->Base) : 0;
}

// Records depths and floors, then raises the floors to the current depths.
VOID SaveExpressionStacks(IFR_EXPRESSION_STACK_MARK *mark) {
  mark->OpcodeTop = StackDepth(&gExpressionOpcodeStack);
  mark->OpcodeFloor = gOpcodeFloor;
  mark->ValueTop = StackDepth(&gExpressionValueStack);
  mark->ValueFloor = gValueFloor;
  gOpcodeFloor = mark->OpcodeTop;
  gValueFloor = mark->ValueTop;
}

// Drops whatever the nested evaluation left and puts the floors back.
VOID RestoreExpressionStacks(const IFR_EXPRESSION_STACK_MARK *mark) {
  if (gExpressionOpcodeStack.Base != nullptr) {
    gExpressionOpcodeStack.Top = gExpressionOpcodeStack.Base + mark->OpcodeTop;
  }
  if (gExpressionValueStack.Base != nullptr) {
    gExpressionValueStack.Top = gExpressionValueStack.Base + mark->ValueTop;
  }
  gOpcodeFloor = mark->OpcodeFloor;
  gValueFloor = mark->ValueFloor;
}

// Depths above the floors.
UINTN ExpressionOpcodeDepth() { return StackDepth(&gExpressionOpcodeStack) - gOpcodeFloor; }
UINTN ExpressionValueDepth() { return StackDepth(&gExpressionValueStack) - gValueFloor; }

// Frees both stack blocks.
VOID FreeExpressionStacks() {
  FreeExpressionStrings();
  gOpcodeFloor = 0;
  gValueFloor = 0;
  FreePoolAndClear(&gExpressionOpcodeStack.Base);
  gExpressionOpcodeStack.Top = gExpressionOpcodeStack.End = nullptr;
  FreePoolAndClear(&gExpressionValueStack.Base);
  gExpressionValueStack.Top = gExpressionValueStack.End = nullptr;
}

// Empties the op-code stack down to its floor; with nothing below, the
// block goes back to the pool.
VOID ResetExpressionOpcodeStack() {
  if (gOpcodeFloor != 0) {
    gExpressionOpcodeStack.Top = gExpressionOpcodeStack.Base + gOpcodeFloor;
    return;
  }
  FreePoolAndClear(&gExpressionOpcodeStack.Base);
  gExpressionOpcodeStack.Top = gExpressionOpcodeStack.End = nullptr;
}
