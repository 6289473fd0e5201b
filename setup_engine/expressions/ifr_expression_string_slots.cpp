// Strings that expressions produce (a string question's value, TO_STRING,
// CATENATE, ...) live in the form set's package as HII strings, and a
// package has only 16-bit string ids. A condition is evaluated on every
// redraw, so each package list keeps a small set of ids that are reused: the
// same text gives the same id, and past EXPRESSION_STRINGS_PER_HANDLE the
// least recently used id not used by the evaluation still running takes the
// new text.
#include "engine_utility.h"
#include "ifr_expression_internal.h"
#include "ifr_expression_services.h"

namespace {

constexpr UINT32 EXPRESSION_STRINGS_PER_HANDLE = 32;

struct EXPRESSION_STRING_SLOT {
  UINT64 HiiHandle;
  UINT16 Id;
  CHAR16 *Text;
  UINT64 LastUse;
};

EXPRESSION_STRING_SLOT *gSlots;
UINT32 gSlotCount;
UINT32 gSlotCapacity;
UINT64 gUseClock;
// Use clock at the start of the outermost evaluation running, and the
// nesting depth: slots used since are pinned.
UINT64 gEvaluationStart;
UINT32 gEvaluationDepth;

bool SameText(const CHAR16 *a, const CHAR16 *b) {
  for (; *a != 0 && *a == *b; a++, b++) {
  }
  return *a == *b;
}

// Appends a slot; FALSE when the table cannot grow.
bool AppendSlot(UINT64 hiiHandle, UINT16 id, CHAR16 *text) {
  if (gSlotCount == gSlotCapacity) {
    UINT32 capacity = gSlotCapacity == 0 ? 16 : gSlotCapacity * 2;
    VOID *grown = ReallocBuffer(gSlots, gSlotCapacity * sizeof(EXPRESSION_STRING_SLOT),
                                capacity * sizeof(EXPRESSION_STRING_SLOT));
    if (grown == nullptr) return false;
    gSlots = static_cast<EXPRESSION_STRING_SLOT *>(grown);
    gSlotCapacity = capacity;
  }
  gSlots[gSlotCount++] = EXPRESSION_STRING_SLOT{hiiHandle, id, text, gUseClock};
  return true;
}

}  // namespace

VOID BeginExpressionStrings() {
  if (gEvaluationDepth++ == 0) gEvaluationStart = ++gUseClock;
}

VOID EndExpressionStrings() {
  if (gEvaluationDepth != 0) gEvaluationDepth--;
}

// Adds a new string or reuses one (see the file comment) and makes *result
// refer to it.
EFI_STATUS AddExpressionString(UINT64 hiiHandle, const CHAR16 *text, IFR_EXPRESSION_VALUE *result) {
  if (text == nullptr || result == nullptr) return EFI_INVALID_PARAMETER;
  gUseClock++;
  UINT32 ofHandle = 0;
  EXPRESSION_STRING_SLOT *oldest = nullptr;
  for (UINT32 i = 0; i < gSlotCount; i++) {
    EXPRESSION_STRING_SLOT *slot = &gSlots[i];
    if (slot->HiiHandle != hiiHandle) continue;
    if (SameText(slot->Text, text)) {
      slot->LastUse = gUseClock;
      SetExpressionString(result, slot->Id);
      return EFI_SUCCESS;
    }
    ofHandle++;
    bool pinned = gEvaluationDepth != 0 && slot->LastUse >= gEvaluationStart;
    if (!pinned && (oldest == nullptr || slot->LastUse < oldest->LastUse)) oldest = slot;
  }
  CHAR16 *copy = DuplicateString(text);
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  if (ofHandle >= EXPRESSION_STRINGS_PER_HANDLE && oldest != nullptr &&
      UpdateHiiStringAllLanguages(hiiHandle, oldest->Id, text) == oldest->Id) {
    FreePoolAndClear(&oldest->Text);
    oldest->Text = copy;
    oldest->LastUse = gUseClock;
    SetExpressionString(result, oldest->Id);
    return EFI_SUCCESS;
  }
  UINT16 id = static_cast<UINT16>(NewHiiStringAllLanguages(hiiHandle, text));
  if (id == 0xFFFF || id == 0) {
    FreePoolAndClear(&copy);
    return EFI_OUT_OF_RESOURCES;
  }
  if (!AppendSlot(hiiHandle, id, copy)) {
    // Untracked: the id is still good for this result.
    FreePoolAndClear(&copy);
  }
  SetExpressionString(result, id);
  return EFI_SUCCESS;
}

// Forgets the strings of a package list that goes away (its ids mean
// nothing to a later list that gets the same handle).
VOID ForgetExpressionStrings(UINT64 hiiHandle) {
  UINT32 kept = 0;
  for (UINT32 i = 0; i < gSlotCount; i++) {
    if (gSlots[i].HiiHandle == hiiHandle) {
      FreePoolAndClear(&gSlots[i].Text);
    } else {
      gSlots[kept++] = gSlots[i];
    }
  }
  gSlotCount = kept;
}

VOID FreeExpressionStrings() {
  for (UINT32 i = 0; i < gSlotCount; i++) FreePoolAndClear(&gSlots[i].Text);
  FreePoolAndClear(&gSlots);
  gSlotCount = gSlotCapacity = 0;
  gEvaluationDepth = 0;
  gEvaluationStart = gUseClock = 0;
}
