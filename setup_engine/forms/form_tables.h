// The engine's form model tables: the page list, the control area, the
// variable list and the GUID list, their work areas while a load builds them,
// the finished tables every other part reads, and the lookups over them.
#pragma once

#include "control_info.h"
#include "page_info.h"
#include "setup_guid_entry.h"
#include "uefi/protocols/device_path.h"
#include "uefi/uefi.h"
#include "variable_info.h"

#include <cstring>

// One growing buffer: records are appended at Used, Capacity bytes exist.
struct FORM_WORK_AREA {
  UINT8 *Buffer;
  UINT32 Used;
  UINT32 Capacity;
};

// One work list: a UINT32 count then offsets, Capacity bytes allocated.
struct FORM_WORK_LIST {
  UINT32 *Buffer;
  UINT32 Capacity;
};

// The state of a build: work areas and lists, the root page record.
struct FORM_WORK_STATE {
  FORM_WORK_AREA PageArea;
  FORM_WORK_LIST PageList;
  FORM_WORK_AREA RootPage;
  FORM_WORK_AREA ControlArea;
  FORM_WORK_AREA VariableArea;
  FORM_WORK_LIST VariableList;
  FORM_WORK_AREA GuidArea;
  FORM_WORK_LIST GuidList;
};

// The finished tables. The blob's copies are what FreeFormTables restores;
// they stay null until the setup-data blob is resolved.
struct FORM_TABLES {
  SETUP_PAGE_LIST *PageList;
  UINT8 *PageRecordBase;
  UINT8 *ControlArea;
  UINT32 ControlAreaSize;
  SETUP_VARIABLE_LIST *VariableList;
  SETUP_GUID_LIST *GuidList;
  SETUP_GUID_ENTRY *GuidFirstEntry;
  SETUP_PAGE_LIST *BlobPageList;
  UINT8 *BlobPageRecordBase;
  SETUP_VARIABLE_LIST *BlobVariableList;
  SETUP_GUID_LIST *BlobGuidList;
  SETUP_GUID_ENTRY *BlobGuidFirstEntry;
  // Blocks owned by the model (freed by FreeFormTables).
  UINT8 *OwnedPageBlock;
  UINT8 *OwnedVariableBlock;
  UINT8 *OwnedGuidBlock;
};

extern FORM_WORK_STATE gFormWork;
extern FORM_TABLES gFormTables;
extern UINT64 gRootEntryCount;
extern UINT8 gFormReloadMode;
extern UINT32 gLastAddedVariable;

// Growth steps and first sizes of the work buffers.
// Offset `index` of a finished list (count, then offsets); lists in blocks
// are only 4-byte aligned, so the word is copied out.
inline UINT32 FinishedListOffset(const VOID *list, UINT32 index) {
  UINT32 value = 0;
  memcpy(&value, static_cast<const UINT8 *>(list) + 4u + 4u * index, sizeof(value));
  return value;
}

// The all-zero GUID: "no form set" in REF3 targets.
inline constexpr EFI_GUID ZERO_GUID = {};

// The control and page areas start at this size and double whenever a
// record does not fit, so building them copies each byte a bounded number
// of times; the work lists double likewise.
constexpr UINT32 CONTROL_AREA_GROWTH = 4096;
constexpr UINT32 PAGE_AREA_GROWTH = 4096;
constexpr UINT32 RECORD_AREA_GROWTH = 256;
constexpr UINT32 LIST_GROWTH = 128;
constexpr UINT32 PAGE_LIST_FIRST_SIZE = 512;
constexpr UINT32 PAGE_RECORD_GROWTH = 128;
constexpr UINT32 MAX_PAGE_CONTROLS = 65533;
// Page number of a control slot freed by a removed form set. A free slot
// has HII handle 0 and this page number: compiled controls of the engine's
// own package have HII handle 0 too and must never be reused.
constexpr UINT16 CONTROL_FREE_SLOT_PAGE = 0xFFFF;

// ---- Building (form_tables.cpp) ----

// Appends a CONTROL_INFO with its values to the control area (in reload mode
// into a free slot of exactly that size when there is one) and stores the
// record's offset in *offset. EFI_OUT_OF_RESOURCES when the area cannot grow.
EFI_STATUS AddControlRecord(const CONTROL_INFO *record, UINT32 size, UINT32 *offset);
// Appends `size` bytes to a growing page record and counts one more control.
// A missing buffer is created holding exactly the block; its used size is
// then the block's size when the block's control count is non-zero, else 32.
EFI_STATUS AppendToRecordBuffer(FORM_WORK_AREA *record, const VOID *data, UINT32 size);
// Appends the root page's offset-0 slot that precedes each root entry (two
// before the eighth entry).
EFI_STATUS AppendRootPlaceholder();
// Appends a submenu control (REF statement or null, leading to
// `destination`) to the control area and its offset to the root page, and
// counts one more root entry.
EFI_STATUS AddRootSubmenu(UINT64 hiiHandle, UINT16 destination, UINT16 promptId, UINT64 statement);
// Appends a finished page record to the page area and its offset to the page
// list (creating the list with entry 0 kept for the root page).
EFI_STATUS CommitPageRecord(const PAGE_INFO *record, UINT32 size);
// Appends a VARIABLE_INFO; *index (may be null) gets the new variable index.
EFI_STATUS AddVariableRecord(const VARIABLE_INFO *record, UINT32 *index);
// Appends a SETUP_GUID_ENTRY; *index (may be null) gets its index.
EFI_STATUS AddGuidEntry(const SETUP_GUID_ENTRY *entry, UINT16 *index);
// Index of the entry equal in GUID, class and subclass, else of a new one.
EFI_STATUS FindOrAddGuidEntry(const EFI_GUID *guid, UINT16 classId, UINT16 subClass, UINT16 *index);
// Number of pages of the work page list (1 before the first commit).
UINT16 WorkPageCount();
UINT32 WorkVariableCount();
// Work records by index; null when out of range.
VARIABLE_INFO *WorkVariable(UINT32 index);
PAGE_INFO *WorkPage(UINT32 pageNumber);
CONTROL_INFO *WorkControl(UINT32 offset);
// Ensures the root page record exists (an empty header with room for one
// offset).
EFI_STATUS EnsureRootPageRecord();

// ---- Finishing (form_finish.cpp) ----

// Turn the work state into finished tables; the page list resolves every
// REF destination once finished.
EFI_STATUS FinalizeGuidList();
EFI_STATUS FinalizeVariableList();
EFI_STATUS FinalizePageList();
// Frees the work state and the finished tables and points the tables back at
// the blob's.
VOID FreeFormTables();

// ---- Lookups (form_lookup.cpp) ----

UINT32 FinishedPageCount();
UINT32 FinishedVariableCount();
UINT32 FinishedGuidCount();
// The PAGE_INFO of a page: EFI_NOT_READY without a page list,
// EFI_INVALID_PARAMETER for a page number not below the count.
EFI_STATUS GetPageRecord(UINT32 pageNumber, PAGE_INFO **record);
// Control `index` of a finished page; null when out of range.
CONTROL_INFO *GetPageControl(const PAGE_INFO *page, UINT32 index);
VARIABLE_INFO *GetVariableRecord(UINT32 index);
SETUP_GUID_ENTRY *GetGuidEntry(UINT32 index);
// First finished page with an HII handle whose form id and form-set GUID
// match; EFI_INVALID_PARAMETER when none matches or there are no tables.
EFI_STATUS FindPageByFormSetAndForm(const EFI_GUID *guid, UINT16 formId, PAGE_INFO **page);
// Variable owned by the control's HII handle with that varstore id;
// EFI_NOT_FOUND otherwise.
EFI_STATUS FindVariableByVarStoreId(UINT32 varStoreId, const CONTROL_INFO *control, UINT32 *index);
// Device path of the driver handle that registered an HII package list.
EFI_STATUS GetHiiHandleDevicePath(UINT64 hiiHandle, EFI_DEVICE_PATH_PROTOCOL **path);
// Text of a device path (pool string the caller frees).
EFI_STATUS DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *path, CHAR16 **text);

// ---- REF destinations (form_ref_resolve.cpp) ----

// Sets the destination page of a REF control from its target; a target that
// cannot be found leaves the control pointing at its own page.
VOID ResolveRefDestination(PAGE_INFO *page, CONTROL_INFO *control);

// ---- Fatal errors (form_fatal_error.cpp) ----

// Shows " Unrecoverable Error" with the message (or writes it to the console
// when no box can be shown) and returns: the caller goes on.
VOID ShowFatalSetupError(const CHAR16 *message);
