// The page helpers of the boot-manager pages (see page_helpers.h) and the
// control lookup on the current page.
#include "page_helpers.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "question_controls.h"

namespace {

// A page as the history knows it, with the page it was reached from.
struct PAGE_HISTORY_RECORD {
  // The handle and form id together identify a page. FindRecord compares both, as the record keeps
  // no page number.
  UINT64 HiiHandle;
  UINT32 FormId;
  UINT64 ParentHiiHandle;  // 0: no parent
  UINT32 ParentFormId;
};

// Records added at each growth. The first allocation adds them to the page count, so 30 pages give
// room for 50 records.
constexpr UINT32 kHistoryGrowth = 20;

// Records run from the root at index 0 to the page entered last; whatever lies at gHistoryCount
// and beyond is stale.
PAGE_HISTORY_RECORD *gHistory;
UINT32 gHistoryCount, gHistoryCapacity;
// Page number from which FindPageInHistory starts its search for a parent page.
UINT32 gHistoryRootPage;

// Null covers a missing application, a number past the page table and an empty slot. A non-null
// result therefore also proves that gApplication is set, which Push and FindPageInHistory rely on.
const PAGE_INFO *ApplicationPage(UINT32 page) {
  if (gApplication == nullptr || page >= gApplication->PageCount || gApplication->Pages[page] == nullptr) {
    return nullptr;
  }
  return PageInfoOf(gApplication->Pages[page]);
}

// The history's record of a page; gHistoryCount when it has none.
UINT32 FindRecord(const PAGE_INFO *info) {
  for (UINT32 i = 0; i < gHistoryCount; i++) {
    if (gHistory[i].HiiHandle == info->HiiHandle && gHistory[i].FormId == info->FormId) return i;
  }
  return gHistoryCount;
}

// Appends a record, copying the array into a larger one when it is full. The parent must not point
// into gHistory, because growth frees the old array before the parent is read.
EFI_STATUS Push(const PAGE_INFO *info, const PAGE_HISTORY_RECORD *parent) {
  if (gHistoryCount == gHistoryCapacity) {
    const UINT32 capacity = gHistory == nullptr ? gApplication->PageCount + kHistoryGrowth
                                                : gHistoryCapacity + kHistoryGrowth;
    auto *grown = static_cast<PAGE_HISTORY_RECORD *>(AllocZeroedPool(capacity * sizeof(PAGE_HISTORY_RECORD)));
    if (grown == nullptr) {
      gHistoryCount = 0;  // a history with a hole would lead Esc astray
      return EFI_OUT_OF_RESOURCES;
    }
    if (gHistory != nullptr) memcpy(grown, gHistory, gHistoryCount * sizeof(PAGE_HISTORY_RECORD));
    FreePoolAndClear(&gHistory);
    gHistory = grown;
    gHistoryCapacity = capacity;
  }
  PAGE_HISTORY_RECORD &record = gHistory[gHistoryCount++];
  record.HiiHandle = info->HiiHandle;
  record.FormId = info->FormId;
  record.ParentHiiHandle = parent != nullptr ? parent->HiiHandle : 0;
  record.ParentFormId = parent != nullptr ? parent->FormId : 0;
  return EFI_SUCCESS;
}

}  // namespace

// A page already recorded cuts the history back to its record; a new page is appended with the
// last record as its parent. Visiting pages 2, 5 and 7 gives three records; returning to 5 leaves
// two, and going on to 9 records 5 as its parent.
EFI_STATUS UpdatePageHistory(UINT32 fromPage, UINT32 toPage) {
  if (fromPage == toPage) return EFI_SUCCESS;
  const PAGE_INFO *to = ApplicationPage(toPage);
  if (to == nullptr) return EFI_ABORTED;
  if (gHistoryCount == 0) {
    // The first page visited is the history's root.
    const PAGE_INFO *from = ApplicationPage(fromPage);
    if (from != nullptr) {
      EFI_STATUS status = Push(from, nullptr);
      if (EFI_ERROR(status)) return status;
      gHistoryRootPage = fromPage;
    } else {
      gHistoryRootPage = toPage;
    }
  }
  const UINT32 known = FindRecord(to);
  if (known < gHistoryCount) {
    gHistoryCount = gHistory[known].ParentHiiHandle != 0 ? known + 1 : 1;
    return EFI_SUCCESS;
  }
  // The parent is copied: Push may move the records.
  PAGE_HISTORY_RECORD top = {};
  if (gHistoryCount != 0) top = gHistory[gHistoryCount - 1];
  return Push(to, gHistoryCount != 0 ? &top : nullptr);
}

// Finds the page's record, then turns the parent's handle and form id back into a page number by
// scanning the application's pages upward from the root page. *previousPage is written only on
// success.
EFI_STATUS FindPageInHistory(UINT32 page, UINT32 *previousPage, UINT32 *position) {
  if (previousPage == nullptr || position == nullptr) return EFI_INVALID_PARAMETER;
  const PAGE_INFO *info = ApplicationPage(page);
  const UINT32 known = info != nullptr ? FindRecord(info) : gHistoryCount;
  if (known == gHistoryCount) return EFI_NOT_FOUND;
  const PAGE_HISTORY_RECORD &record = gHistory[known];
  if (record.ParentHiiHandle == 0) {
    *position = 0;
    return EFI_NOT_FOUND;
  }
  for (UINT32 n = gHistoryRootPage; n < gApplication->PageCount; n++) {
    const PAGE_INFO *candidate = ApplicationPage(n);
    if (candidate != nullptr && candidate->HiiHandle == record.ParentHiiHandle &&
        candidate->FormId == record.ParentFormId) {
      *previousPage = n;
      *position = known;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Only the count is reset; the buffer and its capacity stay for reuse until FreePageHistory.
VOID ClearPageHistory(UINT32 page) {
  gHistoryCount = 0;
  const PAGE_INFO *info = ApplicationPage(page);
  if (info == nullptr) return;
  gHistoryRootPage = page;
  (void)Push(info, nullptr);  // without room the history stays empty
}

VOID FreePageHistory() {
  FreePoolAndClear(&gHistory);
  // The capacity must drop together with the buffer: Push allocates only when count equals
  // capacity, so a stale capacity would make it write through a null pointer.
  gHistoryCount = gHistoryCapacity = 0;
  gHistoryRootPage = 0;
}

BOOLEAN IsEditActiveOnPage(const PAGE *page) {
  if (page == nullptr) return FALSE;
  for (UINT32 i = 0; i < FRAME_COUNT; i++) {
    const FRAME *frame = page->Frames[i];
    // A frame without controls is skipped here too (0 >= 0), so Controls is not read past its
    // count.
    if (frame == nullptr || frame->CurrentControl >= frame->ControlCount) continue;
    const CONTROL *focused = frame->Controls[frame->CurrentControl];
    if (focused != nullptr && focused->Active == 1) return TRUE;
  }
  return FALSE;
}

// Searches just the main frame of the current page and returns the first match.
CONTROL *FindPageControl(UINT16 controlType, UINT64 hiiHandle, UINT16 questionId) {
  const PAGE *page = CurrentApplicationPage();
  const FRAME *main = page != nullptr ? PageFrame(page, FRAME_KIND_MAIN) : nullptr;
  if (main == nullptr) return nullptr;
  for (UINT32 i = 0; i < main->ControlCount; i++) {
    CONTROL *control = main->Controls[i];
    if (control == nullptr) continue;
    const CONTROL_INFO &info = control->ControlInfo;
    // Type bits outside the mask are ignored, so the caller must pass the bare type value.
    if (info.HiiHandle == hiiHandle && (info.Type & CONTROL_TYPE_MASK) == controlType &&
        info.QuestionId == questionId) {
      return control;
    }
  }
  return nullptr;
}
