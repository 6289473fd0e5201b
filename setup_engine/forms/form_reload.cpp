// Dynamic pages while setup runs: adding the form set of a new package
// list, marking the pages of a removed one, parsing a form set again into
// the reopened tables, and ending reload mode.
#include <cstring>

#include "engine_utility.h"
#include "form_loading.h"
#include "form_seams.h"
#include "gui_setup_calls.h"
#include "variable_cache.h"
#include "form_tables.h"
#include "ifr_expression.h"
#include "ifr_parser.h"

UINT64 gReloadHiiHandle;
REMOVED_CURRENT_PAGE gRemovedCurrentPage;


// Capacity for `used` bytes with one growth step to spare.
static UINT32 WithSlack(UINT32 used, UINT32 step) { return (used / step + 1) * step; }

// Copies `size` bytes into a new work area of at least that capacity.
static EFI_STATUS ReopenArea(FORM_WORK_AREA *area, const UINT8 *bytes, UINT32 size, UINT32 step) {
  area->Capacity = WithSlack(size, step);
  area->Buffer = static_cast<UINT8 *>(AllocZeroedPool(area->Capacity));
  if (area->Buffer == nullptr) {
    area->Capacity = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  if (size != 0) {
    memcpy(area->Buffer, bytes, size);
  }
  area->Used = size;
  return EFI_SUCCESS;
}

// A work list of `count` entries, each the block's offset less `less`.
static EFI_STATUS ReopenList(FORM_WORK_LIST *list, const VOID *block, UINT32 count, UINT32 less) {
  list->Capacity = WithSlack(4u * (count + 1u) + 4u, LIST_GROWTH);
  list->Buffer = static_cast<UINT32 *>(AllocZeroedPool(list->Capacity));
  if (list->Buffer == nullptr) {
    list->Capacity = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  list->Buffer[0] = count;
  for (UINT32 i = 0; i < count; i++) {
    list->Buffer[1 + i] = FinishedListOffset(block, i) - less;
  }
  return EFI_SUCCESS;
}

// Reopens a finished list-and-area block of fixed-size records.
static EFI_STATUS ReopenRecordBlock(const UINT8 *block, UINT32 recordSize, FORM_WORK_LIST *list, FORM_WORK_AREA *area) {
  if (block == nullptr) {
    return EFI_SUCCESS;
  }
  UINT32 count = 0;
  memcpy(&count, block, sizeof(count));
  UINT32 listSize = 4u * (count + 1u);
  EFI_STATUS status = ReopenList(list, block, count, listSize);
  if (!EFI_ERROR(status)) {
    status = ReopenArea(area, block + listSize, count * recordSize, RECORD_AREA_GROWTH);
  }
  return status;
}

// Turns the finished tables back into work tables (see form_loading.h).
EFI_STATUS ReopenFormTables() {
  EFI_STATUS status = ReopenRecordBlock(gFormTables.OwnedGuidBlock, sizeof(SETUP_GUID_ENTRY), &gFormWork.GuidList,
                                        &gFormWork.GuidArea);
  if (!EFI_ERROR(status)) {
    status = ReopenRecordBlock(gFormTables.OwnedVariableBlock, sizeof(VARIABLE_INFO), &gFormWork.VariableList,
                               &gFormWork.VariableArea);
  }
  const UINT8 *block = gFormTables.OwnedPageBlock;
  if (EFI_ERROR(status) || block == nullptr) {
    return status;
  }
  UINT32 count = 0;
  memcpy(&count, block, sizeof(count));
  UINT32 listSize = 4u * (count + 1u);
  PAGE_INFO root;
  memcpy(&root, block + listSize, sizeof(root));
  UINT32 rootSize = PAGE_INFO_HEADER_SIZE + 4u * root.ControlCount;
  UINT32 areaEnd = 0;
  for (UINT32 i = 1; i < count; i++) {
    UINT32 at = FinishedListOffset(block, i);
    PAGE_INFO page;
    memcpy(&page, block + at, sizeof(page));
    UINT32 end = at + PAGE_INFO_HEADER_SIZE + 4u * page.ControlCount - listSize - rootSize;
    areaEnd = end > areaEnd ? end : areaEnd;
  }
  status = ReopenList(&gFormWork.PageList, block, count, listSize + rootSize);
  if (!EFI_ERROR(status)) {
    gFormWork.PageList.Buffer[1] = 0;  // the root page is kept apart
    // An empty root page is only its header in the block; the work record
    // gets a growth step of room beyond what is copied.
    status = ReopenArea(&gFormWork.RootPage, block + listSize, rootSize, PAGE_RECORD_GROWTH);
  }
  if (!EFI_ERROR(status)) {
    status = ReopenArea(&gFormWork.PageArea, block + listSize + rootSize, areaEnd, PAGE_AREA_GROWTH);
  }
  return status;
}

// The root page's submenu control that leads to a page of `hiiHandle`; null
// when the form set has no root entry.
static CONTROL_INFO *WorkRootEntryOf(UINT64 hiiHandle) {
  PAGE_INFO *root = WorkPage(0);
  for (UINT32 i = 0; root != nullptr && i < root->ControlCount; i++) {
    UINT32 offset = 0;
    memcpy(&offset, PageControlOffsets(root) + 4u * i, sizeof(offset));
    CONTROL_INFO *control = WorkControl(offset);
    if (control != nullptr && control->HiiHandle == hiiHandle && control->Type == CONTROL_TYPE_SUBMENU &&
        control->Statement == 0) {
      return control;
    }
  }
  return nullptr;
}

// A form set parsed again adds a root entry of its own; the one it had
// takes the new first page and the new entries are dropped (their submenu
// slot freed), so the root page lists each form set once.
static VOID MergeRootEntry(CONTROL_INFO *kept, UINT32 rootCountBefore, UINT64 rootEntriesBefore) {
  PAGE_INFO *root = WorkPage(0);
  if (kept == nullptr || root == nullptr || root->ControlCount <= rootCountBefore) {
    return;
  }
  UINT32 offset = 0;
  memcpy(&offset, PageControlOffsets(root) + 4u * (root->ControlCount - 1u), sizeof(offset));
  CONTROL_INFO *added = WorkControl(offset);
  if (added == nullptr || added == kept) {
    return;
  }
  kept->DestinationPage = added->DestinationPage;
  added->HiiHandle = 0;
  root->ControlCount = rootCountBefore;
  gFormWork.RootPage.Used = PAGE_INFO_HEADER_SIZE + 4u * rootCountBefore;
  gRootEntryCount = rootEntriesBefore;
}

// Parses one item into the reopened model (see form_loading.h).
EFI_STATUS ReloadSetupForms(UINT32 itemIndex) {
  if (itemIndex >= gFormSetItemCount) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = ReopenFormTables();
  if (EFI_ERROR(status)) {
    return status;
  }
  FORM_SET_ITEM *item = &gFormSetItems[itemIndex];
  UINT32 firstNew = WorkPageCount();
  PAGE_INFO *root = WorkPage(0);
  UINT32 rootCountBefore = root != nullptr ? root->ControlCount : 0;
  UINT64 rootEntriesBefore = gRootEntryCount;
  CONTROL_INFO *rootEntry = WorkRootEntryOf(item->HiiHandle);
  UINT32 rootEntryOffset = rootEntry != nullptr ? static_cast<UINT32>(reinterpret_cast<UINT8 *>(rootEntry) -
                                                                       gFormWork.ControlArea.Buffer)
                                                : 0;
  EFI_STATUS parsed = ParseFormSet(item);
  SetFormSetItemStatus(itemIndex, parsed);
  ReportFormSetProblem(item, parsed);
  if (gFormReloadMode) {
    ReuseReplacedPages(item->HiiHandle, firstNew);
  }
  if (rootEntry != nullptr) {
    // The control area may have moved while the parse grew it.
    MergeRootEntry(WorkControl(rootEntryOffset), rootCountBefore, rootEntriesBefore);
  }
  status = FinalizeGuidList();
  if (!EFI_ERROR(status)) {
    status = FinalizeVariableList();
  }
  if (!EFI_ERROR(status)) {
    status = FinalizePageList();
  }
  if (EFI_ERROR(status)) {
    return status;
  }
  GuiSetup().RebindAdvancedPageItems(gFormTables.PageList);
  return parsed;
}

// Adds the form set of a new package list (see form_loading.h). A handle
// whose item lost its package to a removal gets that item back.
EFI_STATUS AddDynamicPages(UINT64 hiiHandle, UINT8 *package, UINT64 packageSize) {
  if (gFormSetItems == nullptr) {
    FreePoolAndClear(&package);
    return EFI_NOT_READY;
  }
  if (package == nullptr) {
    EFI_STATUS status = GetHiiFormPackage(reinterpret_cast<EFI_HII_HANDLE>(hiiHandle), &package, &packageSize);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  UINT32 index = FindFormSetItemByHandle(hiiHandle);
  if (index == 0xFFFFFFFFu || gFormSetItems[index].Package != nullptr) {
    index = AppendFormSetItem();
    if (index == 0xFFFFFFFFu) {
      FreePoolAndClear(&package);
      return EFI_OUT_OF_RESOURCES;
    }
    gFormSetHandles[gFormSetHandleCount++] = hiiHandle;
  }
  FORM_SET_ITEM *item = &gFormSetItems[index];
  *item = {};
  item->Package = package;
  item->PackageSize = packageSize;
  item->HiiHandle = hiiHandle;
  GetFormSetClass(package, packageSize, &item->Class, &item->SubClass);
  UINT32 variablesBefore = FinishedVariableCount();
  EFI_STATUS status = ReloadSetupForms(index);
  // Pages without cache entries for their new variables read nothing; the
  // caller hears of it.
  EFI_STATUS grown = GrowVariableCache(hiiHandle, variablesBefore);
  ReportEngineFailure("growing the variable cache for a new form set", grown);
  if (status == EFI_SUCCESS) {
    gDynamicPageCount++;
    StoreDynamicPageCount();
    status = grown;
  }
  return status;
}

// Marks the pages of a removed form set (see form_loading.h).
VOID RefreshDynamicPages(UINT64 hiiHandle) {
  CloseRefreshEventsOf(hiiHandle);
  ForgetExpressionStrings(hiiHandle);
  UINT32 count = FinishedPageCount();
  for (UINT32 number = 1; number < count; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page)) || page->HiiHandle != hiiHandle) {
      continue;
    }
    for (UINT32 i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control != nullptr) {
        // The forms package these point into is freed below.
        control->HiiHandle = 0;
        control->PageNumber = CONTROL_FREE_SLOT_PAGE;
        control->Statement = 0;
        control->Condition = 0;
      }
    }
    VOID *node = GuiSetup().FindAdvancedPageNode(number);
    if (node != nullptr) {
      VOID *grown = ReallocBuffer(gRemovedPageNodes, gRemovedPageNodeCount * sizeof(VOID *),
                                  (gRemovedPageNodeCount + 1) * sizeof(VOID *));
      if (grown != nullptr) {
        gRemovedPageNodes = static_cast<VOID **>(grown);
        gRemovedPageNodes[gRemovedPageNodeCount++] = node;
      }
    }
    if (number == gCurrentEnginePage) {
      gRemovedCurrentPage.HiiHandle = hiiHandle;
      gRemovedCurrentPage.FormId = page->FormId;
      gRemovedCurrentPage.Set = 1;
    }
    page->HiiHandle = PAGE_HANDLE_REPLACED;
  }
  UINT32 index = FindFormSetItemByHandle(hiiHandle);
  // Only a form set that was counted is taken off the count: one whose last
  // parse failed was never in it.
  BOOLEAN counted = index != 0xFFFFFFFFu && gFormSetItems[index].Parsed && FormSetItemStatus(index) == EFI_SUCCESS;
  if (counted && gDynamicPageCount != 0) {
    gDynamicPageCount--;
    StoreDynamicPageCount();
  }
  if (index != 0xFFFFFFFFu) {
    FORM_SET_ITEM *item = &gFormSetItems[index];
    FreePoolAndClear(&item->Package);
    item->Class = 0;
    item->SubClass = 0;
    item->PackageSize = 0;
    item->Parsed = 0;
  }
}

// A page may sit below another form set's page (the REF3 that leads to it
// placed it there); when that page is freed, the page goes back to where
// its own form set puts it: a top-level page under the root (or the
// foreign-form-set page), any other under its form set's top-level page.
static VOID ReparentBelowFreedPages() {
  UINT32 count = FinishedPageCount();
  // The top page found last, so a form set's many pages cost one search.
  UINT64 lastHandle = 0;
  UINT16 lastTop = 0;
  for (UINT32 number = 1; number < count; number++) {
    PAGE_INFO *page = nullptr;
    PAGE_INFO *parent = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page)) || page->HiiHandle == 0 || page->ParentPage == 0 ||
        (!EFI_ERROR(GetPageRecord(page->ParentPage, &parent)) && parent->HiiHandle != 0)) {
      continue;
    }
    UINT16 home = 0;
    if ((page->Flags & PAGE_FLAG_FOREIGN_FORMSET) != 0) {
      home = gForeignFormSetParentPage;
    } else if ((page->Flags & PAGE_FLAG_TOP_LEVEL) == 0) {
      if (page->HiiHandle != lastHandle) {
        lastHandle = page->HiiHandle;
        lastTop = 0;
        for (UINT32 other = 1; other < count && lastTop == 0; other++) {
          PAGE_INFO *top = nullptr;
          if (!EFI_ERROR(GetPageRecord(other, &top)) && top->HiiHandle == page->HiiHandle &&
              (top->Flags & PAGE_FLAG_TOP_LEVEL) != 0) {
            lastTop = static_cast<UINT16>(other);
          }
        }
      }
      home = lastTop != number ? lastTop : 0;
    }
    page->ParentPage = home;
  }
}

// Ends reload mode (see form_loading.h). Pages left marked are free: they
// list no controls any more, and submenus that led to them lead to their
// own page (root entries lead nowhere).
EFI_STATUS ApplyPendingFormUpdates() {
  if (gFormReloadMode && gReloadHiiHandle != 0) {
    ReportEngineFailure("growing the variable cache for a replaced form set",
                        GrowVariableCache(gReloadHiiHandle, FinishedVariableCount()));
    gReloadHiiHandle = 0;
    gFormReloadMode = 0;
  }
  if (gFormTables.PageList == nullptr || gFormSetItems == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINT32 count = FinishedPageCount();
  BOOLEAN freed = FALSE;
  for (UINT32 number = 1; number < count; number++) {
    PAGE_INFO *page = nullptr;
    if (!EFI_ERROR(GetPageRecord(number, &page)) && page->HiiHandle == PAGE_HANDLE_REPLACED) {
      page->HiiHandle = 0;
      page->ControlCount = 0;
      freed = TRUE;
    }
  }
  for (UINT32 number = 0; freed && number < count; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page)) || (number != 0 && page->HiiHandle == 0)) {
      continue;
    }
    for (UINT32 i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      PAGE_INFO *target = nullptr;
      if (control == nullptr || control->Type != CONTROL_TYPE_SUBMENU || control->DestinationPage == 0 ||
          EFI_ERROR(GetPageRecord(control->DestinationPage, &target)) || target->HiiHandle != 0) {
        continue;
      }
      control->DestinationPage = number == 0 ? CONTROL_NO_DESTINATION : static_cast<UINT16>(number);
    }
  }
  if (freed) {
    ReparentBelowFreedPages();
  }
  return EFI_SUCCESS;
}
