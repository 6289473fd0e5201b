// Lookups over the finished form tables: pages, controls, variables and GUID
// entries by number, pages by form set and form, variables by varstore id,
// and the device-path text of a form set's driver.
#include <cstring>

#include "driver_runtime.h"
#include "form_tables.h"
#include "uefi/protocols/device_path_to_text.h"
#include "uefi/protocols/hii_database.h"

static EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *gDevicePathToText;


// Counts of the finished tables; 0 without a table.
UINT32 FinishedPageCount() { return gFormTables.PageList != nullptr ? gFormTables.PageList->Count : 0; }
UINT32 FinishedVariableCount() { return gFormTables.VariableList != nullptr ? gFormTables.VariableList->Count : 0; }
UINT32 FinishedGuidCount() { return gFormTables.GuidList != nullptr ? gFormTables.GuidList->Count : 0; }

// The PAGE_INFO of a page through the current page list and page-record base.
EFI_STATUS GetPageRecord(UINT32 pageNumber, PAGE_INFO **record) {
  if (record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gFormTables.PageList == nullptr || gFormTables.PageRecordBase == nullptr) {
    return EFI_NOT_READY;
  }
  if (pageNumber >= gFormTables.PageList->Count) {
    return EFI_INVALID_PARAMETER;
  }
  *record = reinterpret_cast<PAGE_INFO *>(gFormTables.PageRecordBase +
                                          FinishedListOffset(gFormTables.PageList, pageNumber));
  return EFI_SUCCESS;
}

// Control `index` of a page, checked against the control area's size.
CONTROL_INFO *GetPageControl(const PAGE_INFO *page, UINT32 index) {
  if (page == nullptr || index >= page->ControlCount || gFormTables.ControlArea == nullptr) {
    return nullptr;
  }
  UINT32 offset = 0;
  memcpy(&offset, reinterpret_cast<const UINT8 *>(page) + sizeof(PAGE_INFO) + 4u * index, sizeof(offset));
  if (static_cast<UINT64>(offset) + sizeof(CONTROL_INFO) > gFormTables.ControlAreaSize) {
    return nullptr;
  }
  return reinterpret_cast<CONTROL_INFO *>(gFormTables.ControlArea + offset);
}

// Variable record by variable index; null when out of range.
VARIABLE_INFO *GetVariableRecord(UINT32 index) {
  if (index >= FinishedVariableCount()) {
    return nullptr;
  }
  return reinterpret_cast<VARIABLE_INFO *>(reinterpret_cast<UINT8 *>(gFormTables.VariableList) +
                                           FinishedListOffset(gFormTables.VariableList, index));
}

// GUID entry by GUID index; null when out of range.
SETUP_GUID_ENTRY *GetGuidEntry(UINT32 index) {
  if (index >= FinishedGuidCount() || gFormTables.GuidFirstEntry == nullptr) {
    return nullptr;
  }
  return gFormTables.GuidFirstEntry + index;
}

// First live page (an HII handle, not marked replaced) of that form set and
// form (see form_tables.h).
EFI_STATUS FindPageByFormSetAndForm(const EFI_GUID *guid, UINT16 formId, PAGE_INFO **page) {
  if (guid == nullptr || page == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 count = FinishedPageCount();
  for (UINT32 number = 0; number < count; number++) {
    PAGE_INFO *candidate = nullptr;
    // A page marked replaced belongs to the old package of a form set being
    // parsed again; its new page is the one to find.
    if (EFI_ERROR(GetPageRecord(number, &candidate)) || candidate->HiiHandle == 0 ||
        candidate->HiiHandle == PAGE_HANDLE_REPLACED || candidate->FormId != formId) {
      continue;
    }
    SETUP_GUID_ENTRY *entry = GetGuidEntry(candidate->GuidIndex);
    if (entry != nullptr && entry->Guid == *guid) {
      *page = candidate;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// Variable of the control's form set with that varstore id.
EFI_STATUS FindVariableByVarStoreId(UINT32 varStoreId, const CONTROL_INFO *control, UINT32 *index) {
  if (control == nullptr || index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 count = FinishedVariableCount();
  for (UINT32 i = 0; i < count; i++) {
    VARIABLE_INFO *variable = GetVariableRecord(i);
    if (variable->HiiHandle == control->HiiHandle && variable->VarStoreId == varStoreId) {
      *index = i;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Device path of the driver that registered the package list `hiiHandle`.
EFI_STATUS GetHiiHandleDevicePath(UINT64 hiiHandle, EFI_DEVICE_PATH_PROTOCOL **path) {
  if (path == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database));
  if (EFI_ERROR(status)) {
    return status;
  }
  EFI_HANDLE driver = nullptr;
  status = database->GetPackageListHandle(database, reinterpret_cast<EFI_HII_HANDLE>(hiiHandle), &driver);
  if (EFI_ERROR(status)) {
    return status;
  }
  return gBS->HandleProtocol(driver, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(path));
}

// Text of a device path, long form without shortcuts; the protocol is kept.
EFI_STATUS DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *path, CHAR16 **text) {
  if (path == nullptr || text == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gDevicePathToText == nullptr) {
    EFI_STATUS status = gBS->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, nullptr,
                                            reinterpret_cast<VOID **>(&gDevicePathToText));
    if (EFI_ERROR(status)) {
      gDevicePathToText = nullptr;
      return status;
    }
  }
  *text = gDevicePathToText->ConvertDevicePathToText(path, FALSE, FALSE);
  return *text != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Forgets the kept protocol (the firmware it came from may be gone).
VOID ForgetDevicePathToText() { gDevicePathToText = nullptr; }
