// The form page map of a form set: the page number and parent page of each
// form, decided before the forms are parsed so that REFs and parents can
// name pages that come later.
#include <cstring>

#include "engine_utility.h"
#include "ifr_parser_internal.h"
#include "uefi/hii/ifr.h"

static const EFI_GUID kZeroGuid = {};

// Bytes through the END of `op`'s scope (see ifr_parser_internal.h).
UINT32 IfrScopeLength(const UINT8 *op, UINT32 available, UINT32 *opcodesInside) {
  UINT32 at = IfrLength(op);
  UINT32 inside = 0;
  if (IfrOpensScope(op)) {
    UINT32 depth = 1;
    while (depth != 0 && at + 2 <= available) {
      const UINT8 *cur = op + at;
      UINT8 length = IfrLength(cur);
      if (length < 2 || length > available - at) {
        break;
      }
      if (cur[0] == EFI_IFR_END_OP) {
        depth--;
      }
      if (IfrOpensScope(cur)) {
        depth++;
      }
      at += length;
      inside++;
    }
  }
  if (opcodesInside != nullptr) {
    *opcodesInside = inside;
  }
  return at;
}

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
    if (target != kZeroGuid && target != context->FormSetGuid) {
      return FALSE;
    }
  }
  return TRUE;
}

// Map entry of a form id; null when absent.
static FORM_PAGE_MAP_ENTRY *FindEntry(const IFR_PARSE_CONTEXT *context, UINT16 formId) {
  for (UINT16 i = 0; i < context->PageMap.Count; i++) {
    if (context->PageMap.Entries[i].FormId == formId) {
      return &context->PageMap.Entries[i];
    }
  }
  return nullptr;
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

// Builds the form page map (see ifr_parser_internal.h). REFs into other
// form sets and REFs without a form id do not take part.
EFI_STATUS ScanFormPageMap(IFR_PARSE_CONTEXT *context, const UINT8 *formSetOp, UINT16 nextPage) {
  FreeFormPageMap(context);
  UINT32 available = context->Length - static_cast<UINT32>(formSetOp - context->Ops);
  UINT32 scope = IfrScopeLength(formSetOp, available, nullptr);

  // Distinct form ids, counted with a scratch list of the ids seen.
  UINT32 maxIds = scope / 2;
  UINT16 *ids = static_cast<UINT16 *>(AllocZeroedPool((maxIds + 1) * sizeof(UINT16)));
  if (ids == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 distinct = 0;
  for (UINT32 at = IfrLength(formSetOp); at < scope; at += IfrLength(formSetOp + at)) {
    UINT16 formId = 0;
    if (!FormIdOf(context, formSetOp + at, &formId)) {
      continue;
    }
    BOOLEAN seen = FALSE;
    for (UINT32 i = 0; i < distinct && !seen; i++) {
      seen = ids[i] == formId;
    }
    if (!seen) {
      ids[distinct++] = formId;
    }
  }
  FreePoolAndClear(&ids);
  UINT32 capacity = distinct + 20;
  context->PageMap.Entries = static_cast<FORM_PAGE_MAP_ENTRY *>(AllocZeroedPool(capacity * sizeof(FORM_PAGE_MAP_ENTRY)));
  if (context->PageMap.Entries == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  context->PageMap.Capacity = static_cast<UINT16>(capacity > 0xFFFF ? 0xFFFF : capacity);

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
      if (entry == nullptr && context->PageMap.Count < context->PageMap.Capacity) {
        entry = &context->PageMap.Entries[context->PageMap.Count++];
        entry->FormId = formId;
        entry->ParentPage = haveFirst ? firstPage : 0;
      }
      if (entry != nullptr && entry->PageNumber == 0) {
        entry->PageNumber = k;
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
    // A REF: the form it leads to is shown below the form holding it.
    if (haveFirst && (formId == firstFormId || formId == currentFormId)) {
      continue;
    }
    if (entry != nullptr) {
      entry->ParentPage = static_cast<UINT16>(k - 1);
    } else if (context->PageMap.Count < context->PageMap.Capacity) {
      entry = &context->PageMap.Entries[context->PageMap.Count++];
      entry->FormId = formId;
      entry->ParentPage = static_cast<UINT16>(k - 1);
      entry->PageNumber = 0;
    }
  }

  // Break parent loops: a chain that meets a page again before it reaches
  // the first form's page is cut by parenting its start at the first form.
  for (UINT16 i = 0; i < context->PageMap.Count; i++) {
    FORM_PAGE_MAP_ENTRY *start = &context->PageMap.Entries[i];
    if (start->ParentPage == 0 || start->PageNumber == 0 || start->PageNumber == firstPage) {
      continue;
    }
    UINT16 at = start->ParentPage;
    BOOLEAN loop = at == start->PageNumber;
    for (UINT32 steps = 0; !loop && at != firstPage && at != 0 && steps <= context->PageMap.Count; steps++) {
      FORM_PAGE_MAP_ENTRY *parent = nullptr;
      for (UINT16 j = 0; j < context->PageMap.Count && parent == nullptr; j++) {
        if (context->PageMap.Entries[j].PageNumber == at) {
          parent = &context->PageMap.Entries[j];
        }
      }
      if (parent == nullptr) {
        break;
      }
      at = parent->ParentPage;
      loop = at == start->PageNumber || steps == context->PageMap.Count;
    }
    if (loop) {
      start->ParentPage = firstPage;
    }
  }
  return EFI_SUCCESS;
}

// Page number of a form of the form set; 0 when absent.
UINT16 FindPageByFormId(const IFR_PARSE_CONTEXT *context, UINT16 formId) {
  FORM_PAGE_MAP_ENTRY *entry = FindEntry(context, formId);
  return entry != nullptr ? entry->PageNumber : 0;
}

// Parent page of the form whose page number is `page`; 0 when absent.
UINT16 FindParentByPage(const IFR_PARSE_CONTEXT *context, UINT16 page) {
  for (UINT16 i = 0; i < context->PageMap.Count; i++) {
    if (context->PageMap.Entries[i].PageNumber == page) {
      return context->PageMap.Entries[i].ParentPage;
    }
  }
  return 0;
}

// Frees the form page map.
VOID FreeFormPageMap(IFR_PARSE_CONTEXT *context) {
  FreePoolAndClear(&context->PageMap.Entries);
  context->PageMap.Count = 0;
  context->PageMap.Capacity = 0;
}
