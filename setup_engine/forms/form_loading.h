// Form-set loading: the form-set items of the HII database, the first load
// of the form model, the dynamic pages that HII package notifications add,
// remove and replace while setup runs, "DynamicPageCount", and the events of
// questions that name a refresh event group.
#pragma once

#include "control_info.h"
#include "form_set_item.h"
#include "page_info.h"
#include "uefi/uefi.h"

inline constexpr EFI_GUID DYNAMIC_PAGE_VARIABLE_GUID =
    EFI_GUID_INIT(0xB63BF800, 0xF267, 0x4F55, 0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46);
inline constexpr EFI_GUID SETUP_FORMSET_GUID =
    EFI_GUID_INIT(0x7B59104A, 0xC00D, 0x4158, 0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15);

// Variable index of the cached "DynamicPageCount".
constexpr UINT32 DYNAMIC_PAGE_VARIABLE_INDEX = 18;

// One form set per HII handle, then the engine's own item (the compiled
// root pages); dynamic form sets added later follow the own item.
extern FORM_SET_ITEM *gFormSetItems;
extern UINT32 gFormSetItemCount;
extern UINT64 *gFormSetHandles;
extern UINT32 gFormSetHandleCount;
// Index of the engine's own item in gFormSetItems.
extern UINT32 gOwnFormSetItem;

// Form sets added by parsing, as "DynamicPageCount" stores it.
extern UINT64 gDynamicPageCount;

// Reload state: on from a removal notification until the next
// ApplyPendingFormUpdates; the handle whose pages are being replaced.
extern UINT64 gReloadHiiHandle;

// A removed page that was the graphical setup's current page.
struct REMOVED_CURRENT_PAGE {
  UINT64 HiiHandle;
  UINT16 FormId;
  UINT8 Set;
};
extern REMOVED_CURRENT_PAGE gRemovedCurrentPage;

// ---- Loading (form_loading.cpp) ----

// Builds the form model from the setup-data blob and every form set of the
// HII database, registering the forms-package notifications first (their
// failure is returned before anything is built). Damaged form sets are left
// out (their status is kept in the item); the rest loads.
EFI_STATUS LoadSetupForms();
// Collects the HII handles whose package list holds a forms package that
// starts with a form set, with a copy of that package each, into
// gFormSetHandles and the items. EFI_OUT_OF_RESOURCES without a list.
EFI_STATUS EnumerateFormSetHandles();
// First item (the own item excluded) with a package whose form-set GUID,
// class and subclass match and which holds a FORM or FORM_MAP of `formId`;
// the own item's index when none.
UINT32 FindFormSetItemByGuid(const EFI_GUID *guid, UINT16 classId, UINT16 subClass, UINT16 formId);
// Index of the item (own item excluded) of an HII handle; all ones if none.
UINT32 FindFormSetItemByHandle(UINT64 hiiHandle);
// Writes gDynamicPageCount to "DynamicPageCount" and reloads its cache
// entry; a failure of either is reported and returned.
EFI_STATUS StoreDynamicPageCount();
// Result of the last parse of each item (EFI_SUCCESS until parsed), for
// reporting damaged form sets: kept beside the items.
EFI_STATUS FormSetItemStatus(UINT32 index);
// ---- Reports (form_set_report.cpp) ----

// A form set whose parse failed (not EFI_ABORTED) or that was loaded with
// damage (Problems bits): an error status code and debug output naming its
// GUID, HII handle and the reason.
VOID ReportFormSetProblem(const FORM_SET_ITEM *item, EFI_STATUS status);
// A package list whose forms package could not be read.
VOID ReportPackageListProblem(UINT64 hiiHandle, EFI_STATUS status);

// ---- Compiled pages of the setup-data blob (form_compiled_pages.cpp) ----

// Copies the blob's variables and GUID entries into the work tables and
// links its compiled pages to the live form sets; a page whose form set
// changed since the build (other package length) or is damaged keeps its
// number as a free page and the live form set is left to be parsed after
// the compiled pages. Nothing to do without a blob.
EFI_STATUS LinkCompiledPages();
VOID ReleaseCompiledPageLinks();

// Keeps the parse result of an item.
VOID SetFormSetItemStatus(UINT32 index, EFI_STATUS status);
// Grows the item arrays by one zeroed item; its index, all ones when
// memory runs out.
UINT32 AppendFormSetItem();
// Frees the items, their packages, the handle list, the synthesized own
// package, the refresh events, and unregisters the notifications.
VOID ReleaseFormLoading();

// ---- Dynamic pages (form_reload.cpp) ----

// Adds the form set of a new package list (exporting its forms package when
// none is given) as a new item and parses it into the model.
EFI_STATUS AddDynamicPages(UINT64 hiiHandle, UINT8 *package, UINT64 packageSize);
// Marks every page of the handle replaced (0xFFFF), frees its controls'
// slots, closes their refresh events and forgets the item's package.
VOID RefreshDynamicPages(UINT64 hiiHandle);
// Parses one item into the reopened model and finishes the tables again.
EFI_STATUS ReloadSetupForms(UINT32 itemIndex);
// Turns the finished tables back into work tables.
EFI_STATUS ReopenFormTables();
// Ends reload mode; pages still marked replaced become free (handle 0).
EFI_STATUS ApplyPendingFormUpdates();

// ---- Page reuse in reload mode (form_page_reuse.cpp) ----

// After a form set was parsed again, moves each of its new pages from
// `firstNew` on into the replaced page of the same form set and form id
// when the control counts agree, renumbering the handle's pages and
// controls; otherwise points the handle's submenus at the new page.
VOID ReuseReplacedPages(UINT64 hiiHandle, UINT32 firstNew);

// ---- Refresh event groups (form_refresh_events.cpp) ----

// Closes the refresh events of the controls of one HII handle's pages.
VOID CloseRefreshEventsOf(UINT64 hiiHandle);
// Closes every refresh event and frees the array.
VOID FreeRefreshEvents();
