// Engine pages by form id (see engine_pages.h).
#include <cstring>

#include "engine_pages.h"
#include "form_tables.h"

namespace {

BOOLEAN Usable(const PAGE_INFO *page) {
  return page != nullptr && page->HiiHandle != 0 && page->HiiHandle != PAGE_HANDLE_REPLACED;
}

BOOLEAN SameGuid(const EFI_GUID *a, const EFI_GUID *b) { return memcmp(a, b, sizeof(EFI_GUID)) == 0; }

// The first usable page of `formId` whose form set is `guid` or none.
EFI_STATUS FindPage(UINT16 formId, const EFI_GUID *guid, PAGE_INFO **page) {
  if (page == nullptr) return EFI_INVALID_PARAMETER;
  *page = nullptr;
  UINT32 pages = FinishedPageCount();
  for (UINT32 n = 1; n < pages; n++) {
    PAGE_INFO *candidate = nullptr;
    if (EFI_ERROR(GetPageRecord(n, &candidate)) || !Usable(candidate) || candidate->FormId != formId) continue;
    EFI_GUID own;
    if (!PageFormSetGuid(candidate, &own) || SameGuid(&own, guid)) {
      *page = candidate;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace

BOOLEAN PageFormSetGuid(const PAGE_INFO *page, EFI_GUID *guid) {
  if (page == nullptr) return FALSE;
  const SETUP_GUID_ENTRY *entry = GetGuidEntry(page->GuidIndex);
  if (entry == nullptr) return FALSE;
  // The entry is packed: its GUID is copied out, never pointed at.
  memcpy(guid, reinterpret_cast<const UINT8 *>(entry) + offsetof(SETUP_GUID_ENTRY, Guid), sizeof(EFI_GUID));
  return !SameGuid(guid, &ZERO_GUID);
}

EFI_STATUS FindPageByFormId(UINT16 formId, PAGE_INFO **page) { return FindPage(formId, &SETUP_FORMSET_GUID, page); }

EFI_STATUS FindPageByFormIdAndGuid(const FORM_REFERENCE *reference, PAGE_INFO **page) {
  if (reference == nullptr) return EFI_INVALID_PARAMETER;
  return FindPage(reference->FormId, &reference->FormSet, page);
}
