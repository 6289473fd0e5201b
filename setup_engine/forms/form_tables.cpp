// Work tables of the form model: appending controls, pages, variables and
// GUID entries, with the growth rules of each area and list.
#include "form_tables.h"

#include <cstring>

#include "engine_utility.h"

FORM_WORK_STATE gFormWork;
FORM_TABLES gFormTables;
UINT64 gRootEntryCount;
UINT8 gFormReloadMode;
UINT32 gLastAddedVariable;

// Grows `area` to `capacity` bytes (kept contents, zeroed rest).
// Returns EFI_OUT_OF_RESOURCES and leaves the area alone on failure.
static EFI_STATUS ResizeArea(FORM_WORK_AREA *area, UINT32 capacity) {
  UINT8 *grown = static_cast<UINT8 *>(ReallocBuffer(area->Buffer, area->Capacity, capacity));
  if (grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  area->Buffer = grown;
  area->Capacity = capacity;
  return EFI_SUCCESS;
}

// Makes room for one more offset in a work list: created at `firstSize`
// bytes, doubled once no more than 4 bytes are left, so a long list is
// copied a bounded number of times.
static EFI_STATUS ReserveListEntry(FORM_WORK_LIST *list, UINT32 firstSize) {
  if (list->Buffer == nullptr) {
    list->Buffer = static_cast<UINT32 *>(AllocZeroedPool(firstSize));
    if (list->Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    list->Capacity = firstSize;
    return EFI_SUCCESS;
  }
  UINT32 usedBytes = 4u * (list->Buffer[0] + 1u);
  if (list->Capacity - usedBytes > 4u) {
    return EFI_SUCCESS;
  }
  const UINT32 capacity = list->Capacity < LIST_GROWTH ? list->Capacity + LIST_GROWTH
                         : list->Capacity > 0x7FFFFFFFu ? 0xFFFFFFFCu
                                                        : list->Capacity * 2u;
  if (capacity <= list->Capacity) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 *grown = static_cast<UINT32 *>(ReallocBuffer(list->Buffer, list->Capacity, capacity));
  if (grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  list->Buffer = grown;
  list->Capacity = capacity;
  return EFI_SUCCESS;
}

// Appends `offset` to a work list whose room ReserveListEntry made.
static VOID PushListEntry(FORM_WORK_LIST *list, UINT32 offset) {
  list->Buffer[1 + list->Buffer[0]] = offset;
  list->Buffer[0]++;
}

// Finds a free control slot (HII handle 0, freed by a removed form set) of
// exactly `size` bytes in the control area; returns its offset or all ones
// when there is none.
static UINT32 FindFreeControlSlot(UINT32 size) {
  FORM_WORK_AREA *area = &gFormWork.ControlArea;
  UINT32 at = 0;
  while (at + sizeof(CONTROL_INFO) <= area->Used) {
    CONTROL_INFO *slot = reinterpret_cast<CONTROL_INFO *>(area->Buffer + at);
    UINT32 slotSize = ControlRecordSize(slot);
    if (slot->HiiHandle == 0 && slot->PageNumber == CONTROL_FREE_SLOT_PAGE && slotSize == size) {
      return at;
    }
    at += AlignControlRecord(slotSize);
  }
  return 0xFFFFFFFFu;
}

// Appends a control record (see form_tables.h).
EFI_STATUS AddControlRecord(const CONTROL_INFO *record, UINT32 size, UINT32 *offset) {
  FORM_WORK_AREA *area = &gFormWork.ControlArea;
  if (record == nullptr || offset == nullptr || size < sizeof(CONTROL_INFO)) {
    return EFI_INVALID_PARAMETER;
  }
  if (gFormReloadMode) {
    UINT32 slot = FindFreeControlSlot(size);
    if (slot != 0xFFFFFFFFu) {
      memcpy(area->Buffer + slot, record, size);
      *offset = slot;
      return EFI_SUCCESS;
    }
  }
  UINT32 at = AlignControlRecord(area->Used);
  if (size > 0xFFFFFFFFu - at) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (at + size > area->Capacity) {
    // Geometric growth: a model of many questions is copied a few times
    // over, not once per 4096 bytes.
    UINT32 needed = at + size;
    UINT32 capacity = area->Capacity < CONTROL_AREA_GROWTH ? CONTROL_AREA_GROWTH : area->Capacity;
    while (capacity < needed) {
      capacity = capacity > 0x7FFFFFFFu ? needed : capacity * 2u;
    }
    EFI_STATUS status = ResizeArea(area, capacity);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  memcpy(area->Buffer + at, record, size);
  area->Used = at + size;
  *offset = at;
  gFormTables.ControlArea = area->Buffer;
  gFormTables.ControlAreaSize = area->Used;
  return EFI_SUCCESS;
}

// Appends bytes to a growing page record (see form_tables.h).
EFI_STATUS AppendToRecordBuffer(FORM_WORK_AREA *record, const VOID *data, UINT32 size) {
  if (record == nullptr || data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (record->Buffer == nullptr) {
    if (size < sizeof(PAGE_INFO)) {
      return EFI_INVALID_PARAMETER;
    }
    record->Buffer = static_cast<UINT8 *>(AllocZeroedPool(size));
    if (record->Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    memcpy(record->Buffer, data, size);
    record->Capacity = size;
    record->Used = reinterpret_cast<PAGE_INFO *>(record->Buffer)->ControlCount != 0 ? size : PAGE_INFO_HEADER_SIZE;
    return EFI_SUCCESS;
  }
  if (record->Used + size > record->Capacity) {
    UINT32 steps = (record->Used + size - record->Capacity + PAGE_RECORD_GROWTH - 1) / PAGE_RECORD_GROWTH;
    EFI_STATUS status = ResizeArea(record, record->Capacity + steps * PAGE_RECORD_GROWTH);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  memcpy(record->Buffer + record->Used, data, size);
  record->Used += size;
  reinterpret_cast<PAGE_INFO *>(record->Buffer)->ControlCount++;
  return EFI_SUCCESS;
}

// Creates an empty root page record when none exists yet.
EFI_STATUS EnsureRootPageRecord() {
  if (gFormWork.RootPage.Buffer != nullptr) {
    return EFI_SUCCESS;
  }
  UINT8 empty[PAGE_INFO_MIN_RECORD] = {};
  return AppendToRecordBuffer(&gFormWork.RootPage, empty, sizeof(empty));
}

// Appends a finished page record (see form_tables.h).
EFI_STATUS CommitPageRecord(const PAGE_INFO *record, UINT32 size) {
  if (record == nullptr || size < sizeof(PAGE_INFO)) {
    return EFI_INVALID_PARAMETER;
  }
  FORM_WORK_LIST *list = &gFormWork.PageList;
  BOOLEAN created = list->Buffer == nullptr;
  EFI_STATUS status = ReserveListEntry(list, PAGE_LIST_FIRST_SIZE);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (created) {
    PushListEntry(list, 0);  // entry 0: the root page
  }
  FORM_WORK_AREA *area = &gFormWork.PageArea;
  if (size > 0xFFFFFFFFu - area->Used) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (area->Used + size > area->Capacity) {
    // Geometric growth, as the control area: the page records of a large
    // model are copied a few times over, not once per 4096 bytes.
    const UINT32 needed = area->Used + size;
    UINT32 capacity = area->Capacity < PAGE_AREA_GROWTH ? PAGE_AREA_GROWTH : area->Capacity;
    while (capacity < needed) {
      capacity = capacity > 0x7FFFFFFFu ? needed : capacity * 2u;
    }
    status = ResizeArea(area, capacity);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  memcpy(area->Buffer + area->Used, record, size);
  PushListEntry(list, area->Used);
  area->Used += size;
  if (record->ControlCount > MAX_PAGE_CONTROLS) {
    ShowFatalSetupError(u"Reached ORB Maximum supported Controls");
  }
  return EFI_SUCCESS;
}

// Appends a fixed-size record to an area and its offset to a list, growing
// the area by 256 bytes unless used + size stays below the capacity.
static EFI_STATUS AppendListedRecord(FORM_WORK_AREA *area, FORM_WORK_LIST *list, const VOID *record, UINT32 size,
                                     UINT32 *index) {
  EFI_STATUS status = ReserveListEntry(list, LIST_GROWTH);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (!(area->Used + size < area->Capacity)) {
    status = ResizeArea(area, area->Capacity + RECORD_AREA_GROWTH);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  memcpy(area->Buffer + area->Used, record, size);
  *index = list->Buffer[0];
  PushListEntry(list, area->Used);
  area->Used += size;
  return EFI_SUCCESS;
}

// Appends a variable record (see form_tables.h).
EFI_STATUS AddVariableRecord(const VARIABLE_INFO *record, UINT32 *index) {
  if (record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 added = 0;
  EFI_STATUS status =
      AppendListedRecord(&gFormWork.VariableArea, &gFormWork.VariableList, record, sizeof(VARIABLE_INFO), &added);
  if (EFI_ERROR(status)) {
    return status;
  }
  gLastAddedVariable = added;
  if (index != nullptr) {
    *index = added;
  }
  if (added + 1 > MAX_SETUP_VARIABLES) {
    ShowFatalSetupError(u"Reached ORB Maximum supported variables");
  }
  return EFI_SUCCESS;
}

// Appends a GUID entry (see form_tables.h).
EFI_STATUS AddGuidEntry(const SETUP_GUID_ENTRY *entry, UINT16 *index) {
  if (entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 added = 0;
  EFI_STATUS status =
      AppendListedRecord(&gFormWork.GuidArea, &gFormWork.GuidList, entry, sizeof(SETUP_GUID_ENTRY), &added);
  if (!EFI_ERROR(status) && index != nullptr) {
    *index = static_cast<UINT16>(added);
  }
  return status;
}

// Finds or adds a GUID entry (see form_tables.h).
EFI_STATUS FindOrAddGuidEntry(const EFI_GUID *guid, UINT16 classId, UINT16 subClass, UINT16 *index) {
  if (guid == nullptr || index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FORM_WORK_LIST *list = &gFormWork.GuidList;
  UINT32 count = list->Buffer != nullptr ? list->Buffer[0] : 0;
  for (UINT32 i = 0; i < count; i++) {
    SETUP_GUID_ENTRY *entry = reinterpret_cast<SETUP_GUID_ENTRY *>(gFormWork.GuidArea.Buffer + list->Buffer[1 + i]);
    if (entry->Guid == *guid && entry->Class == classId && entry->SubClass == subClass) {
      *index = static_cast<UINT16>(i);
      return EFI_SUCCESS;
    }
  }
  SETUP_GUID_ENTRY added = {};
  added.Guid = *guid;
  added.Class = classId;
  added.SubClass = subClass;
  return AddGuidEntry(&added, index);
}

// Work-state accessors (see form_tables.h).
UINT16 WorkPageCount() {
  return gFormWork.PageList.Buffer != nullptr ? static_cast<UINT16>(gFormWork.PageList.Buffer[0]) : 1;
}

UINT32 WorkVariableCount() { return gFormWork.VariableList.Buffer != nullptr ? gFormWork.VariableList.Buffer[0] : 0; }

VARIABLE_INFO *WorkVariable(UINT32 index) {
  if (index >= WorkVariableCount()) {
    return nullptr;
  }
  return reinterpret_cast<VARIABLE_INFO *>(gFormWork.VariableArea.Buffer + gFormWork.VariableList.Buffer[1 + index]);
}

PAGE_INFO *WorkPage(UINT32 pageNumber) {
  if (pageNumber == 0) {
    return reinterpret_cast<PAGE_INFO *>(gFormWork.RootPage.Buffer);
  }
  if (gFormWork.PageList.Buffer == nullptr || pageNumber >= gFormWork.PageList.Buffer[0]) {
    return nullptr;
  }
  return reinterpret_cast<PAGE_INFO *>(gFormWork.PageArea.Buffer + gFormWork.PageList.Buffer[1 + pageNumber]);
}

CONTROL_INFO *WorkControl(UINT32 offset) {
  if (offset + sizeof(CONTROL_INFO) > gFormWork.ControlArea.Used) {
    return nullptr;
  }
  return reinterpret_cast<CONTROL_INFO *>(gFormWork.ControlArea.Buffer + offset);
}

EFI_STATUS AppendRootPlaceholder() {
  UINT32 zero = 0;
  EFI_STATUS status = AppendToRecordBuffer(&gFormWork.RootPage, &zero, sizeof(zero));
  if (!EFI_ERROR(status) && gRootEntryCount == 7) {
    status = AppendToRecordBuffer(&gFormWork.RootPage, &zero, sizeof(zero));
  }
  return status;
}

EFI_STATUS AddRootSubmenu(UINT64 hiiHandle, UINT16 destination, UINT16 promptId, UINT64 statement) {
  CONTROL_INFO submenu = {};
  submenu.HiiHandle = hiiHandle;
  submenu.Type = CONTROL_TYPE_SUBMENU;
  submenu.DestinationPage = destination;
  submenu.Flags = CONTROL_FLAG_PARSED;
  submenu.Statement = statement;
  submenu.PromptId = promptId;
  UINT32 offset = 0;
  EFI_STATUS status = AddControlRecord(&submenu, sizeof(submenu), &offset);
  if (!EFI_ERROR(status)) {
    status = AppendToRecordBuffer(&gFormWork.RootPage, &offset, sizeof(offset));
  }
  if (!EFI_ERROR(status)) {
    gRootEntryCount++;
  }
  return status;
}
