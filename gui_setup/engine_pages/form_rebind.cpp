// Built form pages kept in step with the engine: the new records after a
// reload, and the dynamic rows rebuilt when a page opens (see
// engine_pages.h).
#include "advanced_menu_seams.h"
#include "display_texts.h"
#include "engine_pages.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "page_engine.h"
#include "page_kinds.h"

BOOLEAN gRowsRebuilt;
BOOLEAN gDeleteOptionPage;
const PAGE_PROPERTY_ROW *gFormPageStyle;

namespace {

constexpr UINT32 kDeleteBootOptionVariable = 9;
constexpr UINT32 kDeleteDriverOptionVariable = 25;

// The descriptor is checked before its fields are read, and the source before the kind, because a
// kind has this meaning only for engine nodes.
BOOLEAN IsControlRow(const PAGE_NODE *node) {
  return node != nullptr && HasDescriptor(node->Descriptor) && node->Descriptor->Source == PAGE_SOURCE_ENGINE &&
         node->Descriptor->Kind == ENGINE_KIND_CONTROL_ROW;
}

// The body's first row: past the page header when there is one.
PAGE_NODE *FirstRow(PAGE_NODE *body) {
  PAGE_NODE *first = body != nullptr ? body->FirstChild : nullptr;
  return first != nullptr && first->KeyId == ROW_KEY_PAGE_HEADER ? first->Next : first;
}

// A row built for an element of `templateControl`'s list.
BOOLEAN IsElementRow(const PAGE_NODE *row, const CONTROL_INFO *templateControl) {
  // Element rows own their control. The copy began as the template's bytes, so handle, page and
  // question id tie it to its list; its address and compared value differ from the template's.
  if (!IsControlRow(row)) return FALSE;
  const CONTROL_INFO *copy = row->Descriptor->OwnedControl;
  return copy != nullptr && copy->HiiHandle == templateControl->HiiHandle &&
         copy->PageNumber == templateControl->PageNumber && copy->QuestionId == templateControl->QuestionId;
}

// Points the row and at most its first three children to the new record. Ownership is not changed,
// so this is for ordinary controls, not for element copies.
VOID RebindRow(PAGE_NODE *row, CONTROL_INFO *control) {
  if (HasDescriptor(row->Descriptor)) row->Descriptor->Record = control;
  UINT32 n = 0;
  for (PAGE_NODE *child = row->FirstChild; child != nullptr && n < 3; child = child->Next, n++) {
    if (HasDescriptor(child->Descriptor)) child->Descriptor->Record = control;
  }
}

}  // namespace

// Walks the new controls and the existing rows side by side, so both must be in the same order.
// The argument is not used; the pages come from the engine's finished page records.
VOID RebindAdvancedPageItems(const VOID *) {
  UINT32 pages = FinishedPageCount();
  for (UINT32 n = 1; n < pages; n++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(n, &page)) || page == nullptr || page->HiiHandle == 0 ||
        page->HiiHandle == PAGE_HANDLE_REPLACED) {
      continue;
    }
    PAGE_NODE *node = FindAdvancedPageNode(n);
    if (node == nullptr || !HasDescriptor(node->Descriptor)) continue;
    const PAGE_INFO *old = static_cast<const PAGE_INFO *>(node->Descriptor->Record);
    // A node is rebound only if its record named the same page number and form id; otherwise its
    // rows would be paired with the controls of another form.
    if (old == nullptr || old->PageNumber != page->PageNumber || old->FormId != page->FormId) continue;
    node->Descriptor->Record = page;
    PAGE_NODE *body = FindFormBodyNode(node);
    if (body == nullptr) continue;
    if (HasDescriptor(body->Descriptor) && body->Descriptor->Kind == ENGINE_KIND_FORM_BODY) {
      body->Descriptor->Record = page;
    }
    PAGE_NODE *header = body->FirstChild;
    if (header != nullptr && header->KeyId == ROW_KEY_PAGE_HEADER) {
      for (PAGE_NODE *child = header->FirstChild; child != nullptr; child = child->Next) {
        if (HasDescriptor(child->Descriptor) && child->Descriptor->Kind == PAGE_KIND_PATH) child->Descriptor->Record = page;
      }
    }
    PAGE_NODE *cursor = FirstRow(body);
    for (UINT32 i = 0; i < page->ControlCount && cursor != nullptr; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      while (cursor != nullptr && !IsControlRow(cursor)) cursor = cursor->Next;
      // A missing control uses up no row: the cursor stays for the next control.
      if (control == nullptr || cursor == nullptr) continue;
      DYNAMIC_LIST_INFO info = GetDynamicListInfo(control);
      // One template stands for several rows. With three elements the call rebinds three rows and
      // leaves the cursor on the fourth, so it must not be advanced again here.
      if (info.Element == DYNAMIC_ELEMENT_TEMPLATE) {
        (void)ExpandDynamicControl(&cursor, control, info, FALSE);
        continue;
      }
      RebindRow(cursor, control);
      cursor = cursor->Next;
    }
  }
}

VOID RefreshDynamicFormRows(PAGE_NODE *page, const PAGE_INFO *record) {
  // Both flags are cleared before the early return, so a page without a body does not keep the
  // answers of the page opened before it.
  gRowsRebuilt = FALSE;
  gDeleteOptionPage = FALSE;
  PAGE_NODE *body = FindFormBodyNode(page);
  if (body == nullptr || record == nullptr) return;
  PAGE_NODE *cursor = FirstRow(body);
  BOOLEAN rebuilt = FALSE;
  for (UINT32 i = 0; i < record->ControlCount; i++) {
    CONTROL_INFO *control = GetPageControl(const_cast<PAGE_INFO *>(record), i);
    if (control == nullptr) continue;
    // Checked before the dynamic test, so an ordinary control with one of these variables also
    // marks the page.
    if (control->VariableIndex == kDeleteBootOptionVariable || control->VariableIndex == kDeleteDriverOptionVariable) {
      gDeleteOptionPage = TRUE;
    }
    DYNAMIC_LIST_INFO info = GetDynamicListInfo(control);
    if (info.Element != DYNAMIC_ELEMENT_TEMPLATE) {
      // An ordinary control accounts for exactly one row, which stays as it is.
      if (cursor != nullptr) cursor = cursor->Next;
      continue;
    }
    // The template's run: its element rows from the cursor on.
    PAGE_NODE *after = cursor;
    while (after != nullptr && IsElementRow(after, control)) after = after->Next;
    // The end of the run was found beforehand, because a freed row can no longer be examined. For
    // the same reason the next pointer is read before the row is freed. An empty run frees
    // nothing.
    while (cursor != after) {
      PAGE_NODE *next = cursor->Next;
      FreePageTree(cursor);
      cursor = next;
    }
    // The elements again, in the run's place.
    PAGE_NODE fresh = {};
    // ExpandDynamicControl appends to the end of a body, but these rows belong in the middle. They
    // are built under a temporary parent and moved afterwards.
    PAGE_NODE *target = &fresh;
    EFI_STATUS status = ExpandDynamicControl(&target, control, info, TRUE);
    // After a failure, the rows that were built are still moved into the page.
    if (EFI_ERROR(status)) ReportEngineFailure("dynamic rows", status);
    for (PAGE_NODE *row = fresh.FirstChild; row != nullptr;) {
      PAGE_NODE *next = row->Next;
      (void)UnlinkPageNode(&fresh, row);
      // Each row goes directly before the same node, which keeps their order: A and then B end up
      // as A, B, `after`.
      InsertPageNodeBefore(body, row, after);
      row = next;
    }
    cursor = after;
    rebuilt = TRUE;
  }
  // Fresh rows have not been styled yet, so the style table is applied again before the page is
  // asked to be recreated. A page without templates skips both.
  if (rebuilt) {
    ApplyPageProperties(body, gFormPageStyle);
    gRowsRebuilt = TRUE;
    RaiseRefreshLevel(page, REFRESH_RECREATE);
  }
}
