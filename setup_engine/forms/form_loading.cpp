// The first load of the form model: the forms-package notifications, the
// form-set items of the HII database, the engine's own item, parsing every
// form set the setup-data blob does not hold, and "DynamicPageCount".
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_loading.h"
#include "form_seams.h"
#include "variable_cache.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "ifr_parser.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/hii_database.h"

FORM_SET_ITEM *gFormSetItems;
UINT32 gFormSetItemCount;
UINT64 *gFormSetHandles;
UINT32 gFormSetHandleCount;
UINT32 gOwnFormSetItem;
UINT64 gDynamicPageCount;
static EFI_STATUS *gFormSetItemStatus;

// Notify types registered, in this order, and their handles.
static const EFI_HII_DATABASE_NOTIFY_TYPE kNotifyTypes[] = {
    EFI_HII_DATABASE_NOTIFY_NEW_PACK, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, EFI_HII_DATABASE_NOTIFY_ADD_PACK};
static EFI_HANDLE gNotifyHandles[3];

// Synthesized package of the own item without compiled pages (each
// compiled page would add room for one 15-byte REF).
constexpr UINT32 OWN_PACKAGE_BASE_SIZE = 27;

// The HII database, or null.
static EFI_HII_DATABASE_PROTOCOL *HiiDatabase() {
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  if (gBS == nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database)))) {
    return nullptr;
  }
  return database;
}

// Unregisters the notifications registered; a failure is reported, and
// the handle is forgotten all the same (the database no longer knows it or
// cannot be asked again).
static VOID UnregisterFormsNotifications() {
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  for (EFI_HANDLE &handle : gNotifyHandles) {
    if (handle == nullptr) {
      continue;
    }
    if (database == nullptr) {
      database = HiiDatabase();
    }
    EFI_STATUS status = database != nullptr ? database->UnregisterPackageNotify(database, handle) : EFI_NOT_FOUND;
    ReportEngineFailure("unregistering a forms-package notification", status);
    handle = nullptr;
  }
}

// Registers OnHiiPackageNotify for forms packages, types 1, 2 and 8; the
// first failure is returned with none of the three left registered, so a
// later load does not register one twice.
static EFI_STATUS RegisterFormsNotifications() {
  EFI_HII_DATABASE_PROTOCOL *database = HiiDatabase();
  if (database == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINT32 i = 0; i < 3; i++) {
    EFI_STATUS status = database->RegisterPackageNotify(database, EFI_HII_PACKAGE_FORMS, nullptr, OnHiiPackageNotify,
                                                        kNotifyTypes[i], &gNotifyHandles[i]);
    if (EFI_ERROR(status)) {
      gNotifyHandles[i] = nullptr;
      UnregisterFormsNotifications();
      return status;
    }
  }
  return EFI_SUCCESS;
}

// Handles of every package list of the database (pool array, *count).
static EFI_STATUS ListAllPackageLists(EFI_HII_HANDLE **handles, UINTN *count) {
  *handles = nullptr;
  *count = 0;
  EFI_HII_DATABASE_PROTOCOL *database = HiiDatabase();
  if (database == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN size = 0;
  EFI_STATUS status = database->ListPackageLists(database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, nullptr);
  if (status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  *handles = static_cast<EFI_HII_HANDLE *>(AllocZeroedPool(size));
  if (*handles == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  status = database->ListPackageLists(database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, *handles);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(handles);
    return EFI_OUT_OF_RESOURCES;
  }
  *count = size / sizeof(EFI_HII_HANDLE);
  return EFI_SUCCESS;
}

// Collects the form-set handles and their packages (see form_loading.h).
// SendForm's own handle list is not built; the whole database is used.
EFI_STATUS EnumerateFormSetHandles() {
  EFI_HII_HANDLE *handles = nullptr;
  UINTN count = 0;
  EFI_STATUS status = ListAllPackageLists(&handles, &count);
  if (EFI_ERROR(status)) {
    return status;
  }
  // One more item than handles for the engine's own item.
  gFormSetHandles = static_cast<UINT64 *>(AllocZeroedPool((count + 1) * sizeof(UINT64)));
  gFormSetItems = static_cast<FORM_SET_ITEM *>(AllocZeroedPool((count + 1) * sizeof(FORM_SET_ITEM)));
  gFormSetItemStatus = static_cast<EFI_STATUS *>(AllocZeroedPool((count + 1) * sizeof(EFI_STATUS)));
  if (gFormSetHandles == nullptr || gFormSetItems == nullptr || gFormSetItemStatus == nullptr) {
    status = EFI_OUT_OF_RESOURCES;
  }
  UINT32 kept = 0;
  for (UINTN i = 0; i < count && !EFI_ERROR(status); i++) {
    UINT8 *package = nullptr;
    UINT64 size = 0;
    EFI_STATUS read = GetHiiFormPackage(handles[i], &package, &size);
    if (read == EFI_OUT_OF_RESOURCES) {
      status = read;
      break;
    }
    if (read == EFI_VOLUME_CORRUPTED) {
      ReportPackageListProblem(reinterpret_cast<UINT64>(handles[i]), read);
    }
    if (EFI_ERROR(read)) {
      continue;
    }
    FORM_SET_ITEM *item = &gFormSetItems[kept];
    item->Package = package;
    item->PackageSize = size;
    item->HiiHandle = reinterpret_cast<UINT64>(handles[i]);
    GetFormSetClass(package, size, &item->Class, &item->SubClass);
    gFormSetHandles[kept] = item->HiiHandle;
    kept++;
  }
  FreePoolAndClear(&handles);
  if (EFI_ERROR(status)) {
    // Nothing of a partial list is kept for the next load.
    for (UINT32 i = 0; gFormSetItems != nullptr && i < kept; i++) {
      FreePoolAndClear(&gFormSetItems[i].Package);
    }
    FreePoolAndClear(&gFormSetItems);
    FreePoolAndClear(&gFormSetItemStatus);
    FreePoolAndClear(&gFormSetHandles);
    return status;
  }
  gFormSetHandleCount = kept;
  gFormSetItemCount = kept + 1;
  gOwnFormSetItem = kept;
  return EFI_SUCCESS;
}

// TRUE when the forms package holds a FORM or FORM_MAP with the form id
// before the END of its form set.
static BOOLEAN PackageHoldsForm(const FORM_SET_ITEM *item, UINT16 formId) {
  EFI_HII_PACKAGE_HEADER header;
  memcpy(&header, item->Package, sizeof(header));
  UINT64 end = header.Length() < item->PackageSize ? header.Length() : item->PackageSize;
  UINT32 depth = 0;
  for (UINT64 at = sizeof(header); at + 2 <= end;) {
    const UINT8 *op = item->Package + at;
    UINT8 length = op[1] & EFI_IFR_LENGTH_MASK;
    if (length < 2 || length > end - at) {
      return FALSE;
    }
    if ((op[0] == EFI_IFR_FORM_OP || op[0] == EFI_IFR_FORM_MAP_OP) && length >= 4) {
      UINT16 id = 0;
      memcpy(&id, op + 2, sizeof(id));
      if (id == formId) {
        return TRUE;
      }
    }
    if (op[0] == EFI_IFR_END_OP) {
      if (depth == 0 || --depth == 0) {
        return FALSE;
      }
    } else if (op[1] & EFI_IFR_SCOPE_BIT) {
      depth++;
    }
    at += length;
  }
  return FALSE;
}

// Item of a compiled page's form set (see form_loading.h).
UINT32 FindFormSetItemByGuid(const EFI_GUID *guid, UINT16 classId, UINT16 subClass, UINT16 formId) {
  for (UINT32 i = 0; guid != nullptr && i < gFormSetItemCount; i++) {
    const FORM_SET_ITEM *item = &gFormSetItems[i];
    if (i == gOwnFormSetItem || item->Package == nullptr ||
        item->PackageSize < sizeof(EFI_HII_PACKAGE_HEADER) + sizeof(EFI_IFR_FORM_SET)) {
      continue;
    }
    EFI_GUID formSet;
    memcpy(&formSet, item->Package + 6, sizeof(formSet));
    if (formSet == *guid && item->Class == classId && item->SubClass == subClass && PackageHoldsForm(item, formId)) {
      return i;
    }
  }
  return gOwnFormSetItem;
}

// Item of an HII handle, the own item excluded.
UINT32 FindFormSetItemByHandle(UINT64 hiiHandle) {
  for (UINT32 i = 0; i < gFormSetItemCount; i++) {
    if (i != gOwnFormSetItem && gFormSetItems[i].HiiHandle == hiiHandle) {
      return i;
    }
  }
  return 0xFFFFFFFFu;
}

EFI_STATUS FormSetItemStatus(UINT32 index) {
  return gFormSetItemStatus != nullptr && index < gFormSetItemCount ? gFormSetItemStatus[index] : EFI_NOT_FOUND;
}

// Keeps the parse result of an item (the array follows the items).
VOID SetFormSetItemStatus(UINT32 index, EFI_STATUS status) {
  if (gFormSetItemStatus != nullptr && index < gFormSetItemCount) {
    gFormSetItemStatus[index] = status;
  }
}

// Grows the item, handle and status arrays by one entry; the new item is
// zeroed. Returns its index, or all ones when memory runs out.
UINT32 AppendFormSetItem() {
  UINT32 count = gFormSetItemCount;
  VOID *items = ReallocBuffer(gFormSetItems, count * sizeof(FORM_SET_ITEM), (count + 1) * sizeof(FORM_SET_ITEM));
  if (items == nullptr) {
    return 0xFFFFFFFFu;
  }
  gFormSetItems = static_cast<FORM_SET_ITEM *>(items);
  VOID *statuses = ReallocBuffer(gFormSetItemStatus, count * sizeof(EFI_STATUS), (count + 1) * sizeof(EFI_STATUS));
  if (statuses == nullptr) {
    return 0xFFFFFFFFu;
  }
  gFormSetItemStatus = static_cast<EFI_STATUS *>(statuses);
  VOID *handles = ReallocBuffer(gFormSetHandles, (gFormSetHandleCount + 1) * sizeof(UINT64),
                                (gFormSetHandleCount + 2) * sizeof(UINT64));
  if (handles == nullptr) {
    return 0xFFFFFFFFu;
  }
  gFormSetHandles = static_cast<UINT64 *>(handles);
  gFormSetItemCount = count + 1;
  return count;
}

// Writes "DynamicPageCount" and reloads its cache entry (see form_loading.h).
EFI_STATUS StoreDynamicPageCount() {
  EFI_STATUS status = EFI_NOT_READY;
  if (gRT != nullptr) {
    UINT64 value = gDynamicPageCount;
    status = gRT->SetVariable(u"DynamicPageCount", &DYNAMIC_PAGE_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                              sizeof(value), &value);
  }
  ReportEngineFailure("writing \"DynamicPageCount\"", status);
  EFI_STATUS reloaded = ReloadCachedVariable(DYNAMIC_PAGE_VARIABLE_INDEX);
  ReportEngineFailure("reloading the cached \"DynamicPageCount\"", reloaded);
  return EFI_ERROR(status) ? status : reloaded;
}

// The engine's own item: a zeroed synthesized package. Without a blob it
// holds no REF op-codes and a null GUID; LinkCompiledPages replaces it.
static EFI_STATUS BuildOwnItem() {
  FORM_SET_ITEM *own = &gFormSetItems[gOwnFormSetItem];
  own->Package = static_cast<UINT8 *>(AllocZeroedPool(OWN_PACKAGE_BASE_SIZE));
  if (own->Package == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  own->PackageSize = OWN_PACKAGE_BASE_SIZE;
  own->HiiHandle = gFormSetHandleCount != 0 ? gFormSetItems[0].HiiHandle : 0;
  own->Parsed = 1;
  gRootEntryCount = 0;
  return EFI_SUCCESS;
}

// Parses every item not yet parsed; each success counts one dynamic page.
static VOID ParseRemainingItems() {
  for (UINT32 i = 0; i < gFormSetItemCount; i++) {
    FORM_SET_ITEM *item = &gFormSetItems[i];
    if (i == gOwnFormSetItem || item->Parsed || item->Package == nullptr) {
      continue;
    }
    EFI_STATUS status = ParseFormSet(item);
    SetFormSetItemStatus(i, status);
    ReportFormSetProblem(item, status);
    if (status == EFI_SUCCESS) {
      gDynamicPageCount++;
    }
  }
  StoreDynamicPageCount();
}

// Builds the form model (see form_loading.h). Compiled pages of the
// setup-data blob are linked only when a blob exists; without one every
// form set is parsed.
EFI_STATUS LoadSetupForms() {
  if (gFormTables.OwnedPageBlock != nullptr || gFormWork.ControlArea.Buffer != nullptr || gFormSetItems != nullptr) {
    FreeFormTables();
  }
  EFI_STATUS status = RegisterFormsNotifications();
  if (EFI_ERROR(status)) {
    return status;
  }
  gDynamicPageCount = 0;
  status = EnumerateFormSetHandles();
  if (!EFI_ERROR(status)) {
    status = BuildOwnItem();
  }
  if (!EFI_ERROR(status)) {
    status = LinkCompiledPages();
  }
  if (!EFI_ERROR(status)) {
    status = EnsureRootPageRecord();
  }
  if (EFI_ERROR(status)) {
    // Nothing is left for the next load: no item, no notification.
    FreeFormTables();
    return status;
  }
  ParseRemainingItems();
  status = FinalizeGuidList();
  if (!EFI_ERROR(status)) {
    status = FinalizeVariableList();
  }
  if (!EFI_ERROR(status)) {
    status = FinalizePageList();
  }
  return status;
}

// Frees the loading's state and unregisters the notifications.
VOID ReleaseFormLoading() {
  UnregisterFormsNotifications();
  for (UINT32 i = 0; gFormSetItems != nullptr && i < gFormSetItemCount; i++) {
    FreePoolAndClear(&gFormSetItems[i].Package);
  }
  FreePoolAndClear(&gFormSetItems);
  FreePoolAndClear(&gFormSetItemStatus);
  FreePoolAndClear(&gFormSetHandles);
  gFormSetItemCount = 0;
  gFormSetHandleCount = 0;
  gOwnFormSetItem = 0;
  gReloadHiiHandle = 0;
  memset(&gRemovedCurrentPage, 0, sizeof(gRemovedCurrentPage));
  FreeRefreshEvents();
  ReleaseCompiledPageLinks();
}
