// State the IFR parser's units share while one form set is parsed.
#pragma once

#include "form_set_item.h"
#include "form_tables.h"
#include "uefi/uefi.h"

// One varstore id of the form set and the variable it designates.
struct VARSTORE_MAP_ENTRY {
  UINT32 VarStoreId;
  UINT16 VariableIndex;
  UINT64 HiiHandle;
  VARSTORE_MAP_ENTRY *Next;
};

// One form of the form set: its id, parent page and page number.
struct FORM_PAGE_MAP_ENTRY {
  UINT16 FormId;
  UINT16 ParentPage;
  UINT16 PageNumber;
};

// Page numbers are 16-bit and 0xFFFF means none: the highest page number.
constexpr UINT32 MAX_PAGE_NUMBER = 0xFFFE;

struct FORM_PAGE_MAP {
  UINT16 Count;
  UINT16 Capacity;
  FORM_PAGE_MAP_ENTRY *Entries;
  // Entry index + 1 by form id (open addressing, IndexMask + 1 slots) and
  // by page number from FirstPage on, so every look-up takes constant time.
  UINT32 *Index;
  UINT32 IndexMask;
  UINT32 *ByPage;
  UINT32 FirstPage;
  UINT32 FormCount;
};

struct IFR_PARSE_CONTEXT {
  FORM_SET_ITEM *Item;
  UINT64 Handle;
  const UINT8 *Ops;     // first op-code after the package header
  UINT32 Length;        // bytes of op-codes
  EFI_GUID FormSetGuid;
  UINT16 FormSetTitle;
  UINT16 Class;
  UINT16 SubClass;
  VARSTORE_MAP_ENTRY *VarStores;
  VARSTORE_MAP_ENTRY *LastVarStore;
  FORM_PAGE_MAP PageMap;
  // Form-set level condition enclosing forms.
  const UINT8 *FormSetCondition;
  BOOLEAN FormSetConditionOpen;
  // Condition of the form being parsed and how deep it nests.
  const UINT8 *FormCondition;
  UINT32 FormConditionDepth;
  // Question ids seen so far, one bit per id (8 KiB, allocated on first
  // use), to notice duplicates in constant time.
  UINT8 *QuestionIdSeen;
  // The form set's root entry (control offset) and the page it leads to,
  // which the form set's first committed page takes.
  BOOLEAN HasRootEntry;
  UINT32 RootEntryOffset;
  UINT16 FirstPage;
  // One past the page number the page map gave the form set's last form.
  UINT32 PageMapEnd;
};

// ---- Varstores (ifr_varstore.cpp) ----
EFI_STATUS FindSetupVariableByGuid(const EFI_GUID *guid, UINT32 *index);
EFI_STATUS AppendVarStoreMap(IFR_PARSE_CONTEXT *context, UINT32 varStoreId, UINT32 index, UINT64 handle);
EFI_STATUS DeclareVarStore(IFR_PARSE_CONTEXT *context, const UINT8 *op);
// Variable index of a question's varstore; 0 when unknown (*known FALSE).
UINT32 ResolveVarStore(IFR_PARSE_CONTEXT *context, UINT32 varStoreId, const UINT8 *question, BOOLEAN *known);
VOID FreeVarStoreMap(IFR_PARSE_CONTEXT *context);

// ---- Form page map (ifr_page_map.cpp) ----
// Builds the page map of the form set at `formSetOp`, its forms numbered
// from `nextPage`. EFI_OUT_OF_RESOURCES, with nothing kept, when its pages
// would not fit below MAX_PAGE_NUMBER or memory runs out.
EFI_STATUS ScanFormPageMap(IFR_PARSE_CONTEXT *context, const UINT8 *formSetOp, UINT16 nextPage);
UINT16 FindPageByFormId(const IFR_PARSE_CONTEXT *context, UINT16 formId);
UINT16 FindParentByPage(const IFR_PARSE_CONTEXT *context, UINT16 page);
VOID FreeFormPageMap(IFR_PARSE_CONTEXT *context);
// TRUE when a REF op-code targets a form of this form set.
BOOLEAN RefTargetsOwnFormSet(const IFR_PARSE_CONTEXT *context, const UINT8 *op);

// ---- Form content (ifr_form_content.cpp) ----
// Parses one form from its FORM or FORM_MAP op-code into *page; *consumed
// gets the bytes through the form's END.
EFI_STATUS ParseFormContent(IFR_PARSE_CONTEXT *context, const UINT8 *op, UINT32 available, FORM_WORK_AREA *page,
                            UINT32 *consumed);

// Length of the op-code at `op` (bits 0-6 of byte 1).
inline UINT8 IfrLength(const UINT8 *op) { return op[1] & 0x7F; }
inline BOOLEAN IfrOpensScope(const UINT8 *op) { return (op[1] & 0x80) != 0; }
