// Question options (see question_options.h).
#include "question_options.h"

#include <cstring>

#include "action_request_seams.h"
#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "uefi/hii/ifr.h"

namespace {

// Collects the choices a question offers by walking the op-codes in its scope. WalkOptions does
// the scope tracking and suppression tests and hands each visible option to a callback;
// GetOneOfOptions uses it to fill two parallel arrays through Append, and GetOptionValueWidth
// stops it at the first option. GetControlOptions sits on top, answering checkboxes from a
// built-in pair and passing other statements to GetOneOfOptions. The arrays are pool memory that
// the caller owns and frees.
constexpr UINT32 kOptionGrowth = 10;
constexpr UINT32 kMaxScopeDepth = 64;
constexpr UINT8 kQuestionCallbackFlag = 0x04;

UINT8 Length(const UINT8 *op) { return op[1] & EFI_IFR_LENGTH_MASK; }

// Walks the ONE_OF_OPTIONs of the statement's scope that no enclosing
// SUPPRESS_IF (inside the scope) suppresses; `visit` returns FALSE to stop.
// The walk stays inside `control`'s op-codes: a length of 0 or a scope
// deeper than kMaxScopeDepth ends it.
template <typename Visit>
EFI_STATUS WalkOptions(const CONTROL_INFO *control, Visit visit) {
  if (control == nullptr || control->Statement == 0) return EFI_INVALID_PARAMETER;
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
  // A statement that opens no scope has no options: success, with no visit.
  if (Length(statement) < 2 || (statement[1] & EFI_IFR_SCOPE_BIT) == 0) return EFI_SUCCESS;
  // One entry per open scope: the SUPPRESS_IF that opened it, or null for a scope of another kind.
  const UINT8 *suppress[kMaxScopeDepth] = {};
  UINT32 depth = 0;
  for (const UINT8 *at = statement + Length(statement); Length(at) >= 2; at += Length(at)) {
    if (at[0] == EFI_IFR_END_OP) {
      // This END closes the statement's own scope, which ends its options.
      if (depth == 0) break;
      depth--;
      continue;
    }
    // Six fixed bytes and at least one value byte; OptionValue depends on this minimum.
    if (at[0] == EFI_IFR_ONE_OF_OPTION_OP && Length(at) >= 7) {
      const UINT8 *outer = nullptr;
      // Picks the outermost open SUPPRESS_IF, which is evaluated for this option's position.
      for (UINT32 i = 0; i < depth && outer == nullptr; i++) outer = suppress[i];
      BOOLEAN hidden = outer != nullptr && EvaluateOpCodeCondition(control, outer, at) == COND_SUPPRESSED;
      // Stopping early still returns EFI_SUCCESS, so a visitor must report its own outcome through
      // a captured variable, as `full` and `found` do.
      if (!hidden && !visit(at)) break;
    }
    if ((at[1] & EFI_IFR_SCOPE_BIT) != 0) {
      if (depth == kMaxScopeDepth) break;
      suppress[depth++] = at[0] == EFI_IFR_SUPPRESS_IF_OP ? at : nullptr;
    }
  }
  return EFI_SUCCESS;
}

UINT64 OptionValue(const UINT8 *option) {
  UINT8 width = option[5] == EFI_IFR_TYPE_NUM_SIZE_16   ? 2
                : option[5] == EFI_IFR_TYPE_NUM_SIZE_32 ? 4
                : option[5] == EFI_IFR_TYPE_NUM_SIZE_64 ? 8
                                                        : 1;
  // Cuts the width to the bytes present: a 16-bit type in an op-code of length 7 would need 8, so
  // 1 byte is read.
  if (6u + width > Length(option)) width = static_cast<UINT8>(Length(option) - 6);
  UINT64 value = 0;
  memcpy(&value, option + 6, width);
  return value;
}

// Both arrays grow together, from 0 to 10 to 20 entries. The new pair is allocated before the old
// one is released, so a failure leaves the arrays, count and capacity as they were.
BOOLEAN Append(UINT16 **texts, UINT64 **values, UINT32 *count, UINT32 *capacity, UINT16 text, UINT64 value) {
  if (*count == *capacity || *texts == nullptr || *values == nullptr) {
    UINT32 grown = *capacity + kOptionGrowth;
    UINT16 *newTexts = static_cast<UINT16 *>(AllocZeroedPool(grown * sizeof(UINT16)));
    UINT64 *newValues = static_cast<UINT64 *>(AllocZeroedPool(grown * sizeof(UINT64)));
    if (newTexts == nullptr || newValues == nullptr) {
      FreePoolAndClear(&newTexts);
      FreePoolAndClear(&newValues);
      return FALSE;
    }
    if (*count != 0) {
      memcpy(newTexts, *texts, *count * sizeof(UINT16));
      memcpy(newValues, *values, *count * sizeof(UINT64));
    }
    FreePoolAndClear(texts);
    FreePoolAndClear(values);
    *texts = newTexts;
    *values = newValues;
    *capacity = grown;
  }
  (*texts)[*count] = text;
  (*values)[*count] = value;
  (*count)++;
  return TRUE;
}

}  // namespace

EFI_STATUS GetOneOfOptions(const CONTROL_INFO *control, UINT16 **texts, UINT64 **values, UINT32 *count,
                           UINT32 *capacity) {
  if (texts == nullptr || values == nullptr || count == nullptr || capacity == nullptr) return EFI_INVALID_PARAMETER;
  // Losing either array resets capacity and then count, so Append never copies from a null array.
  // With both present, new options go after the existing ones.
  if (*texts == nullptr || *values == nullptr) *capacity = 0;
  if (*capacity == 0) *count = 0;
  BOOLEAN full = FALSE;
  EFI_STATUS status = WalkOptions(control, [&](const UINT8 *option) {
    UINT16 text = 0;
    memcpy(&text, option + 2, sizeof(text));
    if (!Append(texts, values, count, capacity, text, OptionValue(option))) {
      full = TRUE;
      return FALSE;
    }
    return TRUE;
  });
  if (EFI_ERROR(status)) return status;
  // Options gathered before memory ran out stay in the arrays for the caller to free.
  return full ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS GetControlOptions(const CONTROL_INFO *control, UINT64 *hiiHandle, UINT16 **texts, UINT64 **values,
                             UINT32 *count, BOOLEAN *interactive, UINT16 *questionId) {
  if (control == nullptr || control->Statement == 0 || hiiHandle == nullptr || texts == nullptr ||
      values == nullptr || count == nullptr || interactive == nullptr || questionId == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
  *interactive = FALSE;
  // Byte 12 holds the question flags. The question id is written only when the callback flag is
  // set, so callers must test `interactive` first.
  if (Length(statement) > 12 && (statement[12] & kQuestionCallbackFlag) != 0) {
    *interactive = TRUE;
    memcpy(questionId, statement + 6, sizeof(UINT16));
  }
  UINT32 capacity = 0;
  // Whatever the caller passes in is released here, so both pointers must be null or pool arrays.
  FreePoolAndClear(texts);
  FreePoolAndClear(values);
  *count = 0;
  if (statement[0] == EFI_IFR_CHECKBOX_OP) {
    *hiiHandle = gSetupHiiHandle;
    // Disabled goes first so that each entry's position equals its value, 0 then 1.
    if (!Append(texts, values, count, &capacity, SETUP_STRING_DISABLED, 0) ||
        !Append(texts, values, count, &capacity, SETUP_STRING_ENABLED, 1)) {
      return EFI_OUT_OF_RESOURCES;
    }
    return EFI_SUCCESS;
  }
  *hiiHandle = control->HiiHandle;
  return GetOneOfOptions(control, texts, values, count, &capacity);
}

EFI_STATUS GetOptionValueWidth(const CONTROL_INFO *control, UINT8 *type, UINT8 *width) {
  if (type == nullptr || width == nullptr) return EFI_INVALID_PARAMETER;
  BOOLEAN found = FALSE;
  EFI_STATUS status = WalkOptions(control, [&](const UINT8 *option) {
    switch (option[5]) {
      case EFI_IFR_TYPE_NUM_SIZE_16: *type = 1; *width = 2; break;
      case EFI_IFR_TYPE_NUM_SIZE_32: *type = 2; *width = 4; break;
      case EFI_IFR_TYPE_NUM_SIZE_64: *type = 3; *width = 8; break;
      default: *type = 0; *width = 1; break;
    }
    found = TRUE;
    // Stops at the first visible option. Without one, type and width keep the caller's values.
    return FALSE;
  });
  if (EFI_ERROR(status)) return status;
  return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}
