// The form page map of a form set: the page number and parent page of each
// form, decided before the forms are parsed so that REFs and parents can
// name pages that come later.
#include <cstring>

#include "engine_utility.h"
#include "ifr_parser_internal.h"
#include "ifr_scope_walk.h"
#include "uefi/hii/ifr.h"


// A REF of 15 bytes or more whose form-set GUID, when it has one, is zero
// or this form set's: its form id names a form of this form set.
BOOLEAN RefTargetsOwnFormSet(const IFR_PARSE_CONTEXT *context, const UINT8 *op) {
  UINT8 length = IfrLength(op);
  if (op[0] != EFI_IFR_REF_OP || length < sizeof(EFI_IFR_REF)) {
    return FALSE;
  }
  if (length >= sizeof(EFI_IFR_REF3)) {
    EFI_GUID target;
    memcpy(&target, op + offsetof(EFI_IFR_REF3, FormSetId), sizeof(target));
    if (target != ZERO_GUID && target != context->FormSetGuid) {
      return FALSE;
    }
  }
  return TRUE;
}

static UINT32 HashSlot(UINT16 formId, UINT32 mask) { return (formId * 40503u) & mask; }

// Map entry of a form id; null when absent.
static FORM_PAGE_MAP_ENTRY *FindEntry(const IFR_PARSE_CONTEXT *context, UINT16 formId) {
  const FORM_PAGE_MAP *map = &context->PageMap;
  if (map->Index == nullptr) {
    return nullptr;
  }
  for (UINT32 slot = HashSlot(formId, map->IndexMask);; slot = (slot + 1) & map->IndexMask) {
    UINT32 entry = map->Index[slot];
    if (entry == 0) {
      return nullptr;
    }
    if (map->Entries[entry - 1].FormId == formId) {
      return &map->Entries[entry - 1];
    }
  }
}

// A new entry for a form id not in the map yet; null when the map is full.
// The index has more slots than the map has entries, so a free slot exists.
static FORM_PAGE_MAP_ENTRY *AddEntry(IFR_PARSE_CONTEXT *context, UINT16 formId) {
  FORM_PAGE_MAP *map = &context->PageMap;
  if (map->Count == map->Capacity) {
    return nullptr;
  }
  UINT32 slot = HashSlot(formId, map->IndexMask);
  while (map->Index[slot] != 0) {
    slot = (slot + 1) & map->IndexMask;
  }
  FORM_PAGE_MAP_ENTRY *entry = &map->Entries[map->Count++];
  entry->FormId = formId;
  entry->ParentPage = 0;
  entry->PageNumber = 0;
  map->Index[slot] = map->Count;
  return entry;
}

// Gives an entry its page number and lists it by page.
static VOID SetEntryPage(IFR_PARSE_CONTEXT *context, FORM_PAGE_MAP_ENTRY *entry, UINT32 page) {
  FORM_PAGE_MAP *map = &context->PageMap;
  entry->PageNumber = static_cast<UINT16>(page);
  if (page >= map->FirstPage && page - map->FirstPage < map->FormCount) {
    map->ByPage[page - map->FirstPage] = static_cast<UINT32>(entry - map->Entries) + 1;
  }
}

// Entry of the form on page `page`; null when none.
static FORM_PAGE_MAP_ENTRY *EntryOfPage(const IFR_PARSE_CONTEXT *context, UINT32 page) {
  const FORM_PAGE_MAP *map = &context->PageMap;
  if (map->ByPage == nullptr || page < map->FirstPage || page - map->FirstPage >= map->FormCount) {
    return nullptr;
  }
  UINT32 entry = map->ByPage[page - map->FirstPage];
  return entry != 0 ? &map->Entries[entry - 1] : nullptr;
}

// Form id of a FORM, FORM_MAP or own-form-set REF op-code; FALSE for others.
static BOOLEAN FormIdOf(const IFR_PARSE_CONTEXT *context, const UINT8 *op, UINT16 *formId) {
  if (op[0] == EFI_IFR_FORM_OP || op[0] == EFI_IFR_FORM_MAP_OP) {
    memcpy(formId, op + 2, sizeof(*formId));
    return TRUE;
  }
  if (RefTargetsOwnFormSet(context, op)) {
    memcpy(formId, op + offsetof(EFI_IFR_REF, FormId), sizeof(*formId));
    return *formId != 0;
  }
  return FALSE;
}

// Breaks parent loops: a chain that meets a page again before it reaches
// the first form's page is cut by parenting its start at the first form.
// Entries whose chain is known to end are marked, and each walk stamps the
// entries it passes, so a walk stops at a known end or at its own trace.
static VOID BreakParentLoops(IFR_PARSE_CONTEXT *context, UINT16 firstPage) {
  FORM_PAGE_MAP *map = &context->PageMap;
  UINT32 *stamp = static_cast<UINT32 *>(AllocZeroedPool((map->Count + 1u) * sizeof(UINT32)));
  const UINT32 ends = 0xFFFFFFFFu;
  for (UINT32 i = 0; i < map->Count; i++) {
    FORM_PAGE_MAP_ENTRY *start = &map->Entries[i];
    if (start->ParentPage == 0 || start->PageNumber == 0 || start->PageNumber == firstPage) {
      continue;
    }
    UINT32 walk = i + 1;
    BOOLEAN loop = FALSE;
    BOOLEAN backToStart = FALSE;
    UINT32 steps = 0;
    UINT16 oldParent = start->ParentPage;
    FORM_PAGE_MAP_ENTRY *at = start;
    while (at->ParentPage != 0 && at->ParentPage != firstPage) {
      FORM_PAGE_MAP_ENTRY *parent = EntryOfPage(context, at->ParentPage);
      if (parent == nullptr) {
        break;
      }
      UINT32 index = static_cast<UINT32>(parent - map->Entries);
      backToStart = parent == start;
      if (backToStart || (stamp != nullptr && stamp[index] == walk) || ++steps > map->Count) {
        loop = TRUE;
        break;
      }
      if (stamp != nullptr && stamp[index] == ends) {
        break;
      }
      if (stamp != nullptr) {
        stamp[index] = walk;
      }
      at = parent;
    }
    if (loop) {
      start->ParentPage = firstPage;
    }
    if (stamp == nullptr) {
      continue;
    }
    stamp[i] = ends;
    if (!loop || backToStart) {
      // Every entry of the walk now reaches an end (through the start when
      // it was cut); a loop elsewhere is left for its own entries.
      for (FORM_PAGE_MAP_ENTRY *mark = EntryOfPage(context, oldParent);
           mark != nullptr && stamp[mark - map->Entries] == walk; mark = EntryOfPage(context, mark->ParentPage)) {
        stamp[mark - map->Entries] = ends;
      }
    }
  }
  FreePoolAndClear(&stamp);
}

// Builds the form page map (see ifr_parser_internal.h). REFs into other
// form sets and REFs without a form id do not take part.
EFI_STATUS ScanFormPageMap(IFR_PARSE_CONTEXT *context, const UINT8 *formSetOp, UINT16 nextPage) {
  FreeFormPageMap(context);
  UINT32 available = context->Length - static_cast<UINT32>(formSetOp - context->Ops);
  UINT32 scope = static_cast<UINT32>(IfrScopeSpan(formSetOp, available, nullptr));
  if (scope == 0) {
    return EFI_VOLUME_CORRUPTED;
  }

  // Forms (each takes a page) and the op-codes that can name a form id.
  UINT32 forms = 0;
  UINT32 candidates = 0;
  for (UINT32 at = IfrLength(formSetOp); at < scope; at += IfrLength(formSetOp + at)) {
    UINT16 formId = 0;
    if (!FormIdOf(context, formSetOp + at, &formId)) {
      continue;
    }
    candidates++;
    if (formSetOp[at] == EFI_IFR_FORM_OP || formSetOp[at] == EFI_IFR_FORM_MAP_OP) {
      forms++;
    }
  }
  if (nextPage == 0 || static_cast<UINT32>(nextPage) + forms > MAX_PAGE_NUMBER + 1u) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 capacity = candidates + 20;
  if (capacity > 0xFFFF) {
    capacity = 0xFFFF;
  }
  UINT32 slots = 64;
  while (slots < 2 * capacity) {
    slots *= 2;
  }
  FORM_PAGE_MAP *map = &context->PageMap;
  map->Entries = static_cast<FORM_PAGE_MAP_ENTRY *>(AllocZeroedPool(capacity * sizeof(FORM_PAGE_MAP_ENTRY)));
  map->Index = static_cast<UINT32 *>(AllocZeroedPool(slots * sizeof(UINT32)));
  map->ByPage = static_cast<UINT32 *>(AllocZeroedPool((forms + 1) * sizeof(UINT32)));
  if (map->Entries == nullptr || map->Index == nullptr || map->ByPage == nullptr) {
    FreeFormPageMap(context);
    return EFI_OUT_OF_RESOURCES;
  }
  map->Capacity = static_cast<UINT16>(capacity);
  map->IndexMask = slots - 1;
  map->FirstPage = nextPage;
  map->FormCount = forms;

  UINT16 k = nextPage;
  BOOLEAN haveFirst = FALSE;
  UINT16 firstFormId = 0;
  UINT16 firstPage = 0;
  UINT16 currentFormId = 0;
  for (UINT32 at = IfrLength(formSetOp); at < scope; at += IfrLength(formSetOp + at)) {
    const UINT8 *op = formSetOp + at;
    UINT16 formId = 0;
    if (!FormIdOf(context, op, &formId)) {
      continue;
    }
    FORM_PAGE_MAP_ENTRY *entry = FindEntry(context, formId);
    if (op[0] == EFI_IFR_FORM_OP || op[0] == EFI_IFR_FORM_MAP_OP) {
      if (entry == nullptr) {
        entry = AddEntry(context, formId);
        if (entry != nullptr) {
          entry->ParentPage = haveFirst ? firstPage : 0;
        }
      }
      if (entry != nullptr && entry->PageNumber == 0) {
        SetEntryPage(context, entry, k);
        if (!haveFirst) {
          entry->ParentPage = 0;
        }
      }
      if (!haveFirst) {
        haveFirst = TRUE;
        firstFormId = formId;
        firstPage = k;
      }
      currentFormId = formId;
      k++;
      continue;
    }
    // A REF: the form it leads to is shown below the form holding it. A
    // REF outside every form (damaged input) is held by no page: the page
    // before the form set's first belongs to something else.
    if (!haveFirst || formId == firstFormId || formId == currentFormId) {
      continue;
    }
    if (entry == nullptr) {
      entry = AddEntry(context, formId);
    }
    if (entry != nullptr) {
      entry->ParentPage = static_cast<UINT16>(k - 1);
    }
  }

  BreakParentLoops(context, firstPage);
  return EFI_SUCCESS;
}

// Page number of a form of the form set; 0 when absent.
UINT16 FindPageByFormId(const IFR_PARSE_CONTEXT *context, UINT16 formId) {
  FORM_PAGE_MAP_ENTRY *entry = FindEntry(context, formId);
  return entry != nullptr ? entry->PageNumber : 0;
}

// Parent page of the form whose page number is `page`; 0 when absent.
UINT16 FindParentByPage(const IFR_PARSE_CONTEXT *context, UINT16 page) {
  FORM_PAGE_MAP_ENTRY *entry = EntryOfPage(context, page);
  return entry != nullptr ? entry->ParentPage : 0;
}

// Frees the form page map.
VOID FreeFormPageMap(IFR_PARSE_CONTEXT *context) {
  FreePoolAndClear(&context->PageMap.Entries);
  FreePoolAndClear(&context->PageMap.Index);
  FreePoolAndClear(&context->PageMap.ByPage);
  context->PageMap = FORM_PAGE_MAP{};
}
