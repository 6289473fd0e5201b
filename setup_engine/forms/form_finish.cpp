// Finishing the form model: each work list and its area become one block
// whose offsets count from the block's start; and freeing it all again.
#include <cstring>

#include "engine_utility.h"
#include "form_seams.h"
#include "form_tables.h"
#include "question_services.h"
#include "setup_data_blob_tables.h"
#include "variable_cache.h"

// Frees a work area and clears it.
static VOID FreeArea(FORM_WORK_AREA *area) {
  FreePoolAndClear(&area->Buffer);
  area->Used = 0;
  area->Capacity = 0;
}

// Frees a work list and clears it.
static VOID FreeList(FORM_WORK_LIST *list) {
  FreePoolAndClear(&list->Buffer);
  list->Capacity = 0;
}

// Builds one block of a list followed by its area, every offset moved by the
// list's size. Returns null on allocation failure (the work state is kept).
static UINT8 *JoinListAndArea(const FORM_WORK_LIST *list, const FORM_WORK_AREA *area) {
  UINT32 count = list->Buffer[0];
  UINT32 listSize = 4u * (count + 1u);
  UINT8 *block = static_cast<UINT8 *>(AllocZeroedPool(listSize + area->Used));
  if (block == nullptr) {
    return nullptr;
  }
  UINT32 *offsets = reinterpret_cast<UINT32 *>(block);
  offsets[0] = count;
  for (UINT32 i = 0; i < count; i++) {
    offsets[1 + i] = list->Buffer[1 + i] + listSize;
  }
  if (area->Used != 0) {
    memcpy(block + listSize, area->Buffer, area->Used);
  }
  return block;
}

// Finishes the GUID list; with no entries the finished list is null.
EFI_STATUS FinalizeGuidList() {
  FreePoolAndClear(&gFormTables.OwnedGuidBlock);
  gFormTables.GuidList = nullptr;
  gFormTables.GuidFirstEntry = nullptr;
  if (gFormWork.GuidList.Buffer == nullptr || gFormWork.GuidList.Buffer[0] == 0) {
    FreeList(&gFormWork.GuidList);
    FreeArea(&gFormWork.GuidArea);
    return EFI_SUCCESS;
  }
  UINT8 *block = JoinListAndArea(&gFormWork.GuidList, &gFormWork.GuidArea);
  if (block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gFormTables.OwnedGuidBlock = block;
  gFormTables.GuidList = reinterpret_cast<SETUP_GUID_LIST *>(block);
  UINT32 first = 0;
  memcpy(&first, block + 4, sizeof(first));
  gFormTables.GuidFirstEntry = reinterpret_cast<SETUP_GUID_ENTRY *>(block + first);
  FreeList(&gFormWork.GuidList);
  FreeArea(&gFormWork.GuidArea);
  return EFI_SUCCESS;
}

// Finishes the variable list, resizing the variable caches first when the
// count differs from the blob's. The new block exists before the caches or
// the old list are touched, so a failure leaves both as they were.
EFI_STATUS FinalizeVariableList() {
  UINT32 count = WorkVariableCount();
  UINT32 blobCount = gFormTables.BlobVariableList != nullptr ? gFormTables.BlobVariableList->Count : 0;
  UINT8 *block = nullptr;
  if (gFormWork.VariableList.Buffer != nullptr) {
    block = JoinListAndArea(&gFormWork.VariableList, &gFormWork.VariableArea);
    if (block == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (count != blobCount) {
    EFI_STATUS status = ResizeVariableCaches(count);
    if (EFI_ERROR(status)) {
      FreePoolAndClear(&block);
      return status;
    }
  }
  FreePoolAndClear(&gFormTables.OwnedVariableBlock);
  gFormTables.VariableList = gFormTables.BlobVariableList;
  if (block == nullptr) {
    FreeArea(&gFormWork.VariableArea);
    return EFI_SUCCESS;
  }
  gFormTables.OwnedVariableBlock = block;
  gFormTables.VariableList = reinterpret_cast<SETUP_VARIABLE_LIST *>(block);
  FreeList(&gFormWork.VariableList);
  FreeArea(&gFormWork.VariableArea);
  return EFI_SUCCESS;
}

// Finishes the page list: list, root page and page area in one block, then
// resolves the REF destinations of every control on every page.
EFI_STATUS FinalizePageList() {
  EFI_STATUS status = EnsureRootPageRecord();
  if (EFI_ERROR(status)) {
    return status;
  }
  UINT32 count = gFormWork.PageList.Buffer != nullptr ? gFormWork.PageList.Buffer[0] : 1;
  UINT32 listSize = 4u * (count + 1u);
  UINT32 rootSize = gFormWork.RootPage.Used;
  UINT32 areaSize = gFormWork.PageArea.Used;
  UINT8 *block = static_cast<UINT8 *>(AllocZeroedPool(listSize + rootSize + areaSize));
  if (block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 *offsets = reinterpret_cast<UINT32 *>(block);
  offsets[0] = count;
  offsets[1] = listSize;
  for (UINT32 i = 1; i < count; i++) {
    offsets[1 + i] = listSize + rootSize + gFormWork.PageList.Buffer[1 + i];
  }
  memcpy(block + listSize, gFormWork.RootPage.Buffer, rootSize);
  if (areaSize != 0) {
    memcpy(block + listSize + rootSize, gFormWork.PageArea.Buffer, areaSize);
  }
  FreePoolAndClear(&gFormTables.OwnedPageBlock);
  gFormTables.OwnedPageBlock = block;
  gFormTables.PageList = reinterpret_cast<SETUP_PAGE_LIST *>(block);
  gFormTables.PageRecordBase = block;
  gFormTables.ControlArea = gFormWork.ControlArea.Buffer;
  gFormTables.ControlAreaSize = gFormWork.ControlArea.Used;
  FreeList(&gFormWork.PageList);
  FreeArea(&gFormWork.PageArea);
  FreeArea(&gFormWork.RootPage);

  for (UINT32 number = 0; number < count; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page))) {
      continue;
    }
    for (UINT32 i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control != nullptr) {
        ResolveRefDestination(page, control);
      }
    }
  }
  return EFI_SUCCESS;
}

// Frees the work state and the finished tables (see form_tables.h).
VOID FreeFormTables() {
  // The controls' IFR copies (the boot-priority questions' options) go
  // with the tables that point at them.
  const UINT32 pages = FinishedPageCount();
  for (UINT32 number = 0; number < pages; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page)) || page == nullptr) continue;
    for (UINT32 i = 0; i < page->ControlCount; i++) ReleaseControlIfrCopy(GetPageControl(page, i));
  }
  FreeArea(&gFormWork.PageArea);
  FreeList(&gFormWork.PageList);
  FreeArea(&gFormWork.RootPage);
  FreeArea(&gFormWork.ControlArea);
  FreeArea(&gFormWork.VariableArea);
  FreeList(&gFormWork.VariableList);
  FreeArea(&gFormWork.GuidArea);
  FreeList(&gFormWork.GuidList);
  FreePoolAndClear(&gFormTables.OwnedPageBlock);
  FreePoolAndClear(&gFormTables.OwnedVariableBlock);
  FreePoolAndClear(&gFormTables.OwnedGuidBlock);
  gFormTables.PageList = gFormTables.BlobPageList;
  gFormTables.PageRecordBase = gFormTables.BlobPageRecordBase;
  gFormTables.ControlArea = gSetupBlob.ControlArea;
  gFormTables.ControlAreaSize = gSetupBlob.ControlAreaSize;
  gFormTables.VariableList = gFormTables.BlobVariableList;
  gFormTables.GuidList = gFormTables.BlobGuidList;
  gFormTables.GuidFirstEntry = gFormTables.BlobGuidFirstEntry;
  gRootEntryCount = 0;
  gLastAddedVariable = 0;
  gFormReloadMode = 0;
  ReleaseFormSeams();
}
