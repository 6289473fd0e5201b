// Page reuse in reload mode: a form set parsed again puts each new page
// into the slot and number of the replaced page of the same form, so page
// numbers that the rest of setup holds stay valid across an update.
#include <cstring>

#include "form_loading.h"
#include "form_tables.h"

// GUID of a work page's form set into *guid; FALSE when its GUID index is
// unknown.
static BOOLEAN WorkPageFormSet(const PAGE_INFO *page, EFI_GUID *guid) {
  const FORM_WORK_LIST *list = &gFormWork.GuidList;
  if (list->Buffer == nullptr || page->GuidIndex >= list->Buffer[0]) {
    return FALSE;
  }
  memcpy(guid, gFormWork.GuidArea.Buffer + list->Buffer[1 + page->GuidIndex], sizeof(EFI_GUID));
  return TRUE;
}

// Calls `visit` for every record of the control area (free slots too).
template <typename Visit>
static VOID ForEachControl(Visit visit) {
  FORM_WORK_AREA *area = &gFormWork.ControlArea;
  for (UINT32 at = 0; at + sizeof(CONTROL_INFO) <= area->Used;) {
    CONTROL_INFO *control = reinterpret_cast<CONTROL_INFO *>(area->Buffer + at);
    visit(control);
    at += AlignControlRecord(ControlRecordSize(control));
  }
}

// Page number after the new page `from` took the number `to`: new numbers
// above `from` (up to `last`) close the gap; others stay.
static UINT16 Renumbered(UINT16 number, UINT32 from, UINT32 to, UINT32 last) {
  if (number == from) {
    return static_cast<UINT16>(to);
  }
  if (number > from && number <= last && number != CONTROL_NO_DESTINATION) {
    return static_cast<UINT16>(number - 1u);
  }
  return number;
}

// Moves new page `from` into replaced page `to` (equal control counts):
// renumbers the handle's controls and pages, copies the record over the old
// one and drops `from` from the page list.
static VOID RenumberReplacedPage(UINT64 hiiHandle, UINT32 from, UINT32 to) {
  UINT32 last = WorkPageCount() - 1u;
  ForEachControl([&](CONTROL_INFO *control) {
    if (control->HiiHandle == hiiHandle) {
      control->PageNumber = Renumbered(control->PageNumber, from, to, last);
      control->DestinationPage = Renumbered(control->DestinationPage, from, to, last);
    }
  });
  for (UINT32 number = 1; number <= last; number++) {
    PAGE_INFO *page = WorkPage(number);
    if (page->HiiHandle == hiiHandle) {
      page->PageNumber = Renumbered(page->PageNumber, from, to, last);
      page->ParentPage = Renumbered(page->ParentPage, from, to, last);
    }
  }
  PAGE_INFO *source = WorkPage(from);
  memcpy(WorkPage(to), source, PAGE_INFO_HEADER_SIZE + 4u * source->ControlCount);
  UINT32 *list = gFormWork.PageList.Buffer;
  memmove(&list[1 + from], &list[2 + from], 4u * (list[0] - from - 1u));
  list[0]--;
}

// Points the handle's submenus that led to replaced page `from` at the new
// page `to`, whose control count differs.
static VOID RetargetReplacedPage(UINT64 hiiHandle, UINT32 from, UINT32 to) {
  ForEachControl([&](CONTROL_INFO *control) {
    if (control->HiiHandle == hiiHandle && (control->Type & CONTROL_TYPE_MASK) == CONTROL_TYPE_SUBMENU &&
        control->DestinationPage == from) {
      control->DestinationPage = static_cast<UINT16>(to);
    }
  });
}

// Replaced page of the same form set and form id as `page`, below
// `firstNew`; 0 when none.
static UINT32 FindReplacedPage(const PAGE_INFO *page, UINT32 firstNew) {
  EFI_GUID formSet;
  if (!WorkPageFormSet(page, &formSet)) {
    return 0;
  }
  for (UINT32 number = 1; number < firstNew; number++) {
    PAGE_INFO *old = WorkPage(number);
    EFI_GUID oldFormSet;
    if (old != nullptr && old->HiiHandle == PAGE_HANDLE_REPLACED && old->FormId == page->FormId &&
        WorkPageFormSet(old, &oldFormSet) && oldFormSet == formSet) {
      return number;
    }
  }
  return 0;
}

// Reuses replaced pages for the new pages of a form set (see
// form_loading.h). A new page without a replaced one is kept as appended.
VOID ReuseReplacedPages(UINT64 hiiHandle, UINT32 firstNew) {
  UINT32 number = firstNew;
  while (number < WorkPageCount()) {
    PAGE_INFO *page = WorkPage(number);
    UINT32 old = page->HiiHandle == hiiHandle ? FindReplacedPage(page, firstNew) : 0;
    if (old == 0) {
      number++;
      continue;
    }
    PAGE_INFO *replaced = WorkPage(old);
    if (replaced->ControlCount == page->ControlCount) {
      RenumberReplacedPage(hiiHandle, number, old);
      continue;  // the next new page now has this number
    }
    RetargetReplacedPage(hiiHandle, old, number);
    number++;
  }
}
