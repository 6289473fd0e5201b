// Linking the compiled pages of the setup-data blob to the live form sets
// of the HII database: compiled variables and GUID entries are copied, each
// compiled page whose form set is unchanged takes the live form set's
// handle and addresses, and a changed form set is parsed instead.
#include <cstring>

#include "engine_utility.h"
#include "form_loading.h"
#include "form_seams.h"
#include "form_tables.h"
#include "ifr_parser.h"
#include "ifr_scope_walk.h"
#include "setup_data_blob_tables.h"
#include "uefi/hii/ifr.h"

// Room for nine promoted root entries of 15 bytes each.
constexpr UINT32 ROOT_REF_OPS_SIZE = 135;
constexpr UINT32 REF_OP_SIZE = 15;
constexpr UINT32 OWN_PACKAGE_BASE_SIZE = 27;

// Forms that get an entry of their own on the root page.
struct PROMOTED_FORM {
  EFI_GUID FormSet;
  UINT16 FormId;
  UINT64 HiiHandle;  // 0: any
};
static const PROMOTED_FORM gPromotedForms[] = {
    {SETUP_FORMSET_GUID, 0x2713, 0}, {SETUP_FORMSET_GUID, 0x2714, 0}, {SETUP_FORMSET_GUID, 0x2719, 0},
    {SETUP_FORMSET_GUID, 0x271A, 0}, {SETUP_FORMSET_GUID, 0x271D, 0}, {SETUP_FORMSET_GUID, 0x271F, 0},
    {SETUP_FORMSET_GUID, 0x2721, 0}, {SETUP_FORMSET_GUID, 0x2722, 0}, {{}, 0, 0}};

UINT8 *gRootRefOps;
static UINT32 gRootRefOpsUsed;

// A compiled page by number; null out of range.
static PAGE_INFO *CompiledPage(UINT32 number) {
  SETUP_PAGE_LIST *list = gFormTables.BlobPageList;
  if (list == nullptr || number >= list->Count) {
    return nullptr;
  }
  UINT32 offset = 0;
  memcpy(&offset, reinterpret_cast<UINT8 *>(list) + 4u + 4u * number, sizeof(offset));
  return reinterpret_cast<PAGE_INFO *>(gFormTables.BlobPageRecordBase + offset);
}

static UINT32 CompiledGuidCount() { return gFormTables.BlobGuidList != nullptr ? gFormTables.BlobGuidList->Count : 0; }

static SETUP_GUID_ENTRY *CompiledGuid(UINT32 index) {
  return index < CompiledGuidCount() ? gFormTables.BlobGuidFirstEntry + index : nullptr;
}

// The item of a compiled page: the own item for page 0 or a page whose GUID
// entry is unknown.
static UINT32 ItemOfCompiledPage(UINT32 number, const PAGE_INFO *page) {
  SETUP_GUID_ENTRY *entry = CompiledGuid(page->GuidIndex);
  if (number == 0 || entry == nullptr) {
    return gOwnFormSetItem;
  }
  EFI_GUID guid;
  memcpy(&guid, &entry->Guid, sizeof(guid));
  return FindFormSetItemByGuid(&guid, entry->Class, entry->SubClass, page->FormId);
}

// A REF op-code (15 bytes, no scope) with a prompt and help string.
static VOID WriteRefOp(UINT8 *at, UINT16 prompt, UINT16 help) {
  memset(at, 0, REF_OP_SIZE);
  at[0] = EFI_IFR_REF_OP;
  at[1] = REF_OP_SIZE;
  memcpy(at + 2, &prompt, sizeof(prompt));
  memcpy(at + 4, &help, sizeof(help));
}

// Title and help of a live form set (FORM_SET op-code after the header).
static VOID FormSetStrings(const FORM_SET_ITEM *item, UINT16 *title, UINT16 *help) {
  memcpy(title, item->Package + 4 + 18, sizeof(*title));
  memcpy(help, item->Package + 4 + 20, sizeof(*help));
}

// TRUE when the live package can be used as the compiled pages expect: it
// is well framed and has the length recorded for its GUID entry.
static BOOLEAN LivePackageMatches(const FORM_SET_ITEM *item) {
  EFI_HII_PACKAGE_HEADER header;
  memcpy(&header, item->Package, sizeof(header));
  if (header.Length() > item->PackageSize || header.Length() < sizeof(header) + sizeof(EFI_IFR_FORM_SET) ||
      EFI_ERROR(ValidateIfrStream(item->Package + sizeof(header), header.Length() - sizeof(header)))) {
    return FALSE;
  }
  EFI_GUID formSet;
  memcpy(&formSet, item->Package + 6, sizeof(formSet));
  for (UINT32 k = 1; k < CompiledGuidCount(); k++) {
    SETUP_GUID_ENTRY *entry = CompiledGuid(k);
    EFI_GUID guid;
    memcpy(&guid, &entry->Guid, sizeof(guid));
    if (guid == formSet && entry->Class == item->Class && entry->SubClass == item->SubClass) {
      if (gSetupBlob.FormSetRecords == nullptr || k - 1 >= gSetupBlob.FormSetRecordCount) {
        return FALSE;
      }
      UINT32 recorded = 0;
      memcpy(&recorded, gSetupBlob.FormSetRecords + 8u * (k - 1), sizeof(recorded));
      if (recorded != header.Length()) {
        return FALSE;
      }
    }
  }
  return TRUE;
}

// Event-group GUID of the first REFRESH_ID op-code in a statement's scope.
// The statement's offset comes from the blob: its scope counts only when
// it closes before `end`.
static BOOLEAN FindRefreshGroup(const UINT8 *op, const UINT8 *end, EFI_GUID *group) {
  if (op >= end || (op[1] & EFI_IFR_SCOPE_BIT) == 0) {
    return FALSE;
  }
  UINTN span = IfrScopeSpan(op, static_cast<UINTN>(end - op), nullptr);
  for (UINTN at = span != 0 ? (op[1] & EFI_IFR_LENGTH_MASK) : 0; at < span; at += op[at + 1] & EFI_IFR_LENGTH_MASK) {
    if (op[at] == EFI_IFR_REFRESH_ID_OP && (op[at + 1] & EFI_IFR_LENGTH_MASK) >= 18) {
      memcpy(group, op + at + 2, sizeof(*group));
      return TRUE;
    }
  }
  return FALSE;
}

// Turns a compiled control copy into one of the live form set: handle,
// statement and condition addresses, refresh group, checkbox type and the
// owner of its variable.
static EFI_STATUS BindCompiledControl(CONTROL_INFO *control, const FORM_SET_ITEM *item) {
  control->HiiHandle = item->HiiHandle;
  UINT64 statementOffset = control->Statement;
  const UINT8 *end = item->Package + item->PackageSize;
  if (statementOffset != 0) {
    // The package was validated; an offset past it leaves no statement.
    control->Statement = statementOffset + 2 <= item->PackageSize
                             ? reinterpret_cast<UINT64>(item->Package + statementOffset)
                             : 0;
  }
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
  if (control->Condition != 0) {
    const UINT8 *base = statement != nullptr ? statement : item->Package;
    control->Condition = control->Condition < static_cast<UINT64>(end - base)
                             ? reinterpret_cast<UINT64>(base + control->Condition)
                             : 0;
  }
  if (statement != nullptr && (control->Flags & CONTROL_FLAG_REFRESH_GROUP) != 0) {
    EFI_GUID group;
    if (FindRefreshGroup(statement, end, &group)) {
      EFI_STATUS status = RegisterRefreshEventGroup(control, &group);
      if (EFI_ERROR(status)) {
        return status;
      }
    }
  }
  if (statement != nullptr && statement[0] == EFI_IFR_CHECKBOX_OP) {
    control->Type = GetCheckboxControlType(control);
  }
  VARIABLE_INFO *variable = WorkVariable(control->VariableIndex);
  if (variable != nullptr && variable->HiiHandle == 0) {
    variable->HiiHandle = item->HiiHandle;
  }
  return EFI_SUCCESS;
}

// Root entry of a promoted compiled page: offset 0 (twice for the eighth
// entry) and a new submenu whose statement is the next REF of gRootRefOps.
static EFI_STATUS AddPromotedEntry(const PAGE_INFO *page, UINT32 number) {
  SETUP_GUID_ENTRY *entry = CompiledGuid(page->GuidIndex);
  if (entry == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_GUID guid;
  memcpy(&guid, &entry->Guid, sizeof(guid));
  BOOLEAN promoted = FALSE;
  for (const PROMOTED_FORM *row = gPromotedForms; row->FormId != 0 && !promoted; row++) {
    promoted = row->FormId == page->FormId && (row->HiiHandle == 0 || row->HiiHandle == page->HiiHandle) &&
               row->FormSet == guid;
  }
  if (!promoted || gRootRefOps == nullptr || gRootRefOpsUsed + REF_OP_SIZE > ROOT_REF_OPS_SIZE) {
    return EFI_SUCCESS;
  }
  EFI_STATUS status = AppendRootPlaceholder();
  if (EFI_ERROR(status)) {
    return status;
  }
  UINT8 *ref = gRootRefOps + gRootRefOpsUsed;
  WriteRefOp(ref, page->TitleId, 0);
  gRootRefOpsUsed += REF_OP_SIZE;
  return AddRootSubmenu(page->HiiHandle, static_cast<UINT16>(number), page->TitleId, reinterpret_cast<UINT64>(ref));
}

// Links the compiled top-level pages to live form sets through REF
// op-codes of the own item's synthesized package (the rest of the own
// item is built by the loading).
static VOID LinkTopLevelPages(FORM_SET_ITEM *own, UINT32 *linkedRefs) {
  UINT32 at = OWN_PACKAGE_BASE_SIZE;
  gRootEntryCount = 0;
  for (UINT32 number = 1; CompiledPage(number) != nullptr; number++) {
    PAGE_INFO *page = CompiledPage(number);
    if (page->ParentPage != 0) {
      continue;
    }
    gRootEntryCount++;
    UINT32 index = ItemOfCompiledPage(number, page);
    if (index == gOwnFormSetItem || gFormSetItems[index].Package == nullptr) {
      continue;
    }
    UINT16 title = 0;
    UINT16 help = 0;
    FormSetStrings(&gFormSetItems[index], &title, &help);
    WriteRefOp(own->Package + at, title, help);
    linkedRefs[(at - OWN_PACKAGE_BASE_SIZE) / REF_OP_SIZE] = index + 1;
    at += REF_OP_SIZE;
  }
}

// Copies one compiled page and its controls into the work tables; page 0
// becomes the root page record. A stale page keeps its number as a free
// slot so the compiled numbers after it stay right.
static EFI_STATUS CopyCompiledPage(UINT32 number, const UINT32 *linkedRefs, UINT32 refCount, UINT8 *staleFlag) {
  PAGE_INFO *compiled = CompiledPage(number);
  UINT32 index = ItemOfCompiledPage(number, compiled);
  FORM_SET_ITEM *item = &gFormSetItems[index];
  BOOLEAN own = index == gOwnFormSetItem;
  BOOLEAN stale = !own && !LivePackageMatches(item);
  *staleFlag = stale;
  // A stale form set is left unparsed here: the loading parses it after the
  // compiled pages, so its pages do not take compiled page numbers.
  if (!own && !stale) {
    item->Parsed = 1;
  }
  UINT32 count = stale ? 0 : compiled->ControlCount;
  UINT32 size = PAGE_INFO_HEADER_SIZE + 4u * count;
  UINT8 first[PAGE_INFO_MIN_RECORD] = {};
  memcpy(first, compiled, PAGE_INFO_HEADER_SIZE);
  PAGE_INFO *header = reinterpret_cast<PAGE_INFO *>(first);
  header->HiiHandle = own || stale ? 0 : item->HiiHandle;
  header->ControlCount = 0;
  FORM_WORK_AREA record = {};
  EFI_STATUS status = AppendToRecordBuffer(&record, first, sizeof(first));
  for (UINT32 i = 0; !EFI_ERROR(status) && i < count; i++) {
    UINT32 offset = 0;
    memcpy(&offset, PageControlOffsets(compiled) + 4u * i, sizeof(offset));
    CONTROL_INFO *source = reinterpret_cast<CONTROL_INFO *>(gSetupBlob.ControlArea + offset);
    UINT32 controlSize = ControlRecordSize(source);
    CONTROL_INFO *copy = static_cast<CONTROL_INFO *>(AllocZeroedPool(controlSize));
    if (copy == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    memcpy(copy, source, controlSize);
    if (header->HiiHandle != 0) {
      status = BindCompiledControl(copy, item);
    } else if (number == 0) {
      for (UINT32 r = 0; r < refCount; r++) {
        if (linkedRefs[r] != 0) {
          copy->Flags &= ~CONTROL_FLAG_PARSED;
        }
        if (linkedRefs[r] != 0 && copy->Statement == OWN_PACKAGE_BASE_SIZE + r * REF_OP_SIZE) {
          copy->Statement = reinterpret_cast<UINT64>(gFormSetItems[gOwnFormSetItem].Package + copy->Statement);
          copy->HiiHandle = gFormSetItems[linkedRefs[r] - 1].HiiHandle;
        }
        if (linkedRefs[r] != 0 && copy->Type == CONTROL_TYPE_NONE) {
          copy->HiiHandle = gFormSetItems[linkedRefs[r] - 1].HiiHandle;
        }
      }
    }
    UINT32 placed = 0;
    if (!EFI_ERROR(status)) {
      status = AddControlRecord(copy, controlSize, &placed);
    }
    if (!EFI_ERROR(status)) {
      status = AppendToRecordBuffer(&record, &placed, sizeof(placed));
    }
    FreePoolAndClear(&copy);
  }
  if (!EFI_ERROR(status) && count == 0 && gSetupBlob.ControlArea != nullptr) {
    // An empty page still adds one copy of the first compiled control.
    CONTROL_INFO *source = reinterpret_cast<CONTROL_INFO *>(gSetupBlob.ControlArea);
    UINT32 placed = 0;
    status = AddControlRecord(source, ControlRecordSize(source), &placed);
  }
  if (!EFI_ERROR(status)) {
    if (number == 0) {
      FreePoolAndClear(&gFormWork.RootPage.Buffer);
      gFormWork.RootPage = record;
      record = {};
    } else {
      status = CommitPageRecord(reinterpret_cast<PAGE_INFO *>(record.Buffer), size);
      if (!EFI_ERROR(status) && !stale) {
        status = AddPromotedEntry(reinterpret_cast<PAGE_INFO *>(record.Buffer), number);
      }
    }
  }
  FreePoolAndClear(&record.Buffer);
  return status;
}

// Steps of the load that use the blob (see form_loading.h). Nothing to do,
// and EFI_SUCCESS, without compiled pages.
EFI_STATUS LinkCompiledPages() {
  FreePoolAndClear(&gCoveredFormSetGuids);
  gCoveredFormSetGuidCount = 0;
  FreePoolAndClear(&gRootRefOps);
  gRootRefOpsUsed = 0;
  UINT32 pages = gFormTables.BlobPageList != nullptr ? gFormTables.BlobPageList->Count : 0;
  if (pages == 0 || gSetupBlob.ControlArea == nullptr) {
    return EFI_SUCCESS;
  }
  FORM_SET_ITEM *own = &gFormSetItems[gOwnFormSetItem];
  UINT8 *synthesized = static_cast<UINT8 *>(AllocZeroedPool(OWN_PACKAGE_BASE_SIZE + REF_OP_SIZE * pages));
  UINT32 *linkedRefs = static_cast<UINT32 *>(AllocZeroedPool(sizeof(UINT32) * pages));
  gRootRefOps = static_cast<UINT8 *>(AllocZeroedPool(ROOT_REF_OPS_SIZE));
  gCoveredFormSetGuids = static_cast<EFI_GUID *>(AllocZeroedPool(sizeof(EFI_GUID) * pages));
  if (synthesized == nullptr || linkedRefs == nullptr || gRootRefOps == nullptr || gCoveredFormSetGuids == nullptr) {
    FreePoolAndClear(&synthesized);
    FreePoolAndClear(&linkedRefs);
    return EFI_OUT_OF_RESOURCES;
  }
  FreePoolAndClear(&own->Package);
  own->Package = synthesized;
  own->PackageSize = OWN_PACKAGE_BASE_SIZE + REF_OP_SIZE * pages;
  memcpy(own->Package + 6, &gSetupBlob.OwnFormSetGuid, sizeof(EFI_GUID));
  LinkTopLevelPages(own, linkedRefs);

  EFI_STATUS status = EFI_SUCCESS;
  UINT32 variables = gFormTables.BlobVariableList != nullptr ? gFormTables.BlobVariableList->Count : 0;
  for (UINT32 i = 0; i < variables && !EFI_ERROR(status); i++) {
    UINT32 offset = 0;
    memcpy(&offset, reinterpret_cast<UINT8 *>(gFormTables.BlobVariableList) + 4u + 4u * i, sizeof(offset));
    VARIABLE_INFO variable;
    memcpy(&variable, reinterpret_cast<UINT8 *>(gFormTables.BlobVariableList) + offset, sizeof(variable));
    status = AddVariableRecord(&variable, nullptr);
  }
  for (UINT32 i = 0; i < CompiledGuidCount() && !EFI_ERROR(status); i++) {
    SETUP_GUID_ENTRY entry;
    memcpy(&entry, CompiledGuid(i), sizeof(entry));
    status = AddGuidEntry(&entry, nullptr);
  }
  for (UINT32 number = 1; number < pages; number++) {
    SETUP_GUID_ENTRY *entry = CompiledGuid(CompiledPage(number)->GuidIndex);
    if (entry != nullptr) {
      memcpy(&gCoveredFormSetGuids[gCoveredFormSetGuidCount++], &entry->Guid, sizeof(EFI_GUID));
    }
  }
  UINT8 *stale = static_cast<UINT8 *>(AllocZeroedPool(pages));
  if (stale == nullptr) {
    status = EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 number = 0; number < pages && !EFI_ERROR(status); number++) {
    status = CopyCompiledPage(number, linkedRefs, pages, &stale[number]);
  }
  // Root entries of stale pages lead nowhere: the parsed form set has its own.
  PAGE_INFO *root = WorkPage(0);
  for (UINT32 i = 0; !EFI_ERROR(status) && root != nullptr && i < root->ControlCount; i++) {
    UINT32 offset = 0;
    memcpy(&offset, PageControlOffsets(root) + 4u * i, sizeof(offset));
    CONTROL_INFO *control = WorkControl(offset);
    if (control != nullptr && control->DestinationPage < pages && stale[control->DestinationPage]) {
      control->DestinationPage = CONTROL_NO_DESTINATION;
    }
  }
  FreePoolAndClear(&stale);
  FreePoolAndClear(&linkedRefs);
  return status;
}

// Frees what the linking keeps for the life of the model.
VOID ReleaseCompiledPageLinks() {
  FreePoolAndClear(&gRootRefOps);
  gRootRefOpsUsed = 0;
  FreePoolAndClear(&gCoveredFormSetGuids);
  gCoveredFormSetGuidCount = 0;
}
