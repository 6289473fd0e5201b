// Page question save and load (see page_questions.h).
#include "page_questions.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "question_storage.h"
#include "setup_engine.h"
#include "uefi/hii/ifr.h"
#include "variable_cache.h"
#include "varstore_routing.h"

// Moves question values between the variable cache and the stored variables, for one page and the
// pages its links lead to. Saving reads a question's whole stored variable, lays the current value
// over its bytes and writes the whole back; loading reads the same way but puts just the
// question's bytes into the cache. Both go through WalkPage, which recurses into linked pages and
// consults the visited list so that links back are not followed again. That list outlives a walk,
// so pages still on it are skipped as link targets until ClearVisitedPages runs.
UINT32 *gVisitedPages;
UINT32 gVisitedPageCount;
UINT32 gVisitedPageCapacity;

namespace {

constexpr UINT32 kVisitedGrowth = 50;
// A reference to a page of another form set leads to a page like a submenu.
constexpr UINT16 kControlTypeFormSetRef = 0x1E;

BOOLEAN LeadsToPage(const CONTROL_INFO *control) {
  UINT16 type = control->Type & CONTROL_TYPE_MASK;
  return type == CONTROL_TYPE_SUBMENU || type == kControlTypeFormSetRef;
}

// Offset and width of a question's bytes in its variable; FALSE when it has
// none or they do not lie inside `size` bytes.
BOOLEAN QuestionPlace(const CONTROL_INFO *control, UINT64 size, UINT32 *offset, UINT32 *width) {
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  UINT16 at = GetIfrVariableOffset(op);
  if (at == 0xFFFF) return FALSE;
  // The low bits of the second opcode byte hold the length, so the mask drops the scope bit. An
  // ordered list fills an array and is measured separately. With a size of 18, offset 16 and width
  // 2 just fit, while width 4 is refused.
  UINT32 w = op[0] == EFI_IFR_ORDERED_LIST_OP ? OrderedListLength(op) : GetIfrStorageWidth(op, op[1] & EFI_IFR_LENGTH_MASK);
  // A question past the stored variable would write outside the copy.
  if (w == 0 || static_cast<UINT64>(at) + w > size) return FALSE;
  *offset = at;
  *width = w;
  return TRUE;
}

EFI_STATUS WriteWhole(UINT32 index, VARIABLE_INFO *variable, UINT8 *copy, UINT64 size) {
  // Read-only variables count as success, so the walk carries on past them.
  if ((variable->Flags & VARIABLE_FLAG_READ_ONLY) != 0) return EFI_SUCCESS;
  if (IsNvramVariable(index, variable)) {
    EFI_GUID guid = variable->Guid;
    return gRT->SetVariable(VariableName(variable), &guid, variable->Attributes, size, copy);
  }
  return RouteVarStoreBlock(variable, copy, 0, static_cast<UINT32>(size));
}

// Walks the page's controls; `question` handles each question control.
template <typename Question>
EFI_STATUS WalkPage(UINT32 page, EFI_STATUS (*recurse)(UINT32), Question question) {
  // Marked before its controls are walked, so that a submenu leading back here finds the page
  // already listed.
  MarkPageVisited(page);
  UINT32 count = 0;
  EFI_STATUS status = GetPageControlCount(page, &count);
  if (EFI_ERROR(status) || count == 0) return status;
  for (UINT32 n = 0; n < count; n++) {
    CONTROL_INFO *control = nullptr;
    status = GetPageControl(page, n, &control);
    if (EFI_ERROR(status)) return status;
    if (control->Statement == 0) continue;
    if (LeadsToPage(control)) {
      if (control->DestinationPage != CONTROL_NO_DESTINATION && !IsPageVisited(control->DestinationPage)) {
        status = recurse(control->DestinationPage);
      }
      continue;
    }
    // The index is checked against the finished count before the record is looked up; a control
    // without a variable is passed over.
    VARIABLE_INFO *variable =
        control->VariableIndex < FinishedVariableCount() ? GetVariableRecord(control->VariableIndex) : nullptr;
    if (variable == nullptr) continue;
    status = question(control, variable);
    // Of the failures a question can return, only EFI_OUT_OF_RESOURCES ends the page early; after
    // others the remaining controls are still tried.
    if (status == EFI_OUT_OF_RESOURCES) return status;
  }
  return status;
}

}  // namespace

EFI_STATUS GetPageControlCount(UINT32 page, UINT32 *count) {
  if (count == nullptr) return EFI_INVALID_PARAMETER;
  if (FinishedPageCount() == 0) return EFI_NOT_READY;
  PAGE_INFO *record = nullptr;
  EFI_STATUS status = GetPageRecord(page, &record);
  if (EFI_ERROR(status)) return status;
  *count = record->ControlCount;
  return EFI_SUCCESS;
}

EFI_STATUS GetPageControl(UINT32 page, UINT32 n, CONTROL_INFO **control) {
  if (control == nullptr) return EFI_INVALID_PARAMETER;
  if (FinishedPageCount() == 0) return EFI_NOT_READY;
  PAGE_INFO *record = nullptr;
  EFI_STATUS status = GetPageRecord(page, &record);
  if (EFI_ERROR(status)) return status;
  if (record->HiiHandle == 0) return EFI_NOT_FOUND;
  // Positions count from zero: a page with 5 controls accepts 0 to 4.
  if (n >= record->ControlCount) return EFI_INVALID_PARAMETER;
  *control = GetPageControl(record, n);
  return *control != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

BOOLEAN IsPageVisited(UINT32 page) {
  for (UINT32 i = 0; i < gVisitedPageCount; i++) {
    if (gVisitedPages[i] == page) return TRUE;
  }
  return FALSE;
}

VOID MarkPageVisited(UINT32 page) {
  // The list grows in steps of 50: marking the 51st page allocates room for 100, copies the 50
  // entries and frees the old array.
  if (gVisitedPageCount == gVisitedPageCapacity) {
    UINT32 capacity = gVisitedPageCapacity + kVisitedGrowth;
    UINT32 *grown = static_cast<UINT32 *>(AllocZeroedPool(capacity * sizeof(UINT32)));
    if (grown == nullptr) return;
    if (gVisitedPageCount != 0) memcpy(grown, gVisitedPages, gVisitedPageCount * sizeof(UINT32));
    FreePoolAndClear(&gVisitedPages);
    gVisitedPages = grown;
    gVisitedPageCapacity = capacity;
  }
  gVisitedPages[gVisitedPageCount++] = page;
}

VOID ClearVisitedPages() {
  FreePoolAndClear(&gVisitedPages);
  // Count and capacity must return to zero with the pointer; equal values make the next mark
  // allocate before it writes.
  gVisitedPageCount = 0;
  gVisitedPageCapacity = 0;
}

EFI_STATUS SavePageQuestions(UINT32 page) {
  return WalkPage(page, SavePageQuestions, [](CONTROL_INFO *control, VARIABLE_INFO *variable) -> EFI_STATUS {
    UINT32 index = control->VariableIndex;
    UINT64 size = 0;
    UINT8 *fresh = ReadSetupVariable(index, &size);
    // With nothing read there is no whole variable to lay the value over, so the question is
    // skipped as a success.
    if (fresh == nullptr) return EFI_SUCCESS;
    UINT32 offset = 0;
    UINT32 width = 0;
    EFI_STATUS status = EFI_SUCCESS;
    // The place is checked first because GetSetupValue writes straight into the copy at that
    // offset; if either step fails, nothing is stored.
    if (QuestionPlace(control, size, &offset, &width) &&
        !EFI_ERROR(GetSetupValue(index, offset, width, fresh + offset, 0))) {
      status = WriteWhole(index, variable, fresh, size);
    }
    FreePoolAndClear(&fresh);
    return status;
  });
}

EFI_STATUS LoadPageQuestions(UINT32 page) {
  return WalkPage(page, LoadPageQuestions, [](CONTROL_INFO *control, VARIABLE_INFO *) -> EFI_STATUS {
    UINT32 index = control->VariableIndex;
    UINT64 size = 0;
    UINT8 *fresh = ReadSetupVariable(index, &size);
    if (fresh == nullptr) return EFI_SUCCESS;
    UINT32 offset = 0;
    UINT32 width = 0;
    EFI_STATUS status = EFI_SUCCESS;
    if (QuestionPlace(control, size, &offset, &width)) {
      // Only the question's own bytes are passed on, so cached changes to other questions in the
      // same variable stay.
      status = AccessCacheBytes(CACHE_WRITE, gVariableCache, index, offset, width, fresh + offset);
    }
    FreePoolAndClear(&fresh);
    return status;
  });
}
