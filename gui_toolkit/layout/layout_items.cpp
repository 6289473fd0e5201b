// The layouts' item array.
#include "layout_items.h"

#include "view_node.h"

BOOLEAN CLayoutItems::Init() {
  items = static_cast<CViewNode **>(RuntimeAllocZeroed(sizeof(CViewNode *) * (kLayoutItemStep + 1)));
  count = 0;
  capacity = items != nullptr ? kLayoutItemStep : 0;
  return items != nullptr;
}

VOID CLayoutItems::Free() {
  RuntimeFree(items);
  items = nullptr;
  count = 0;
  capacity = 0;
}

BOOLEAN CLayoutItems::Contains(const CViewNode *child) const {
  for (UINT32 i = 0; i < count; ++i) {
    if (items[i] == child) return TRUE;
  }
  return FALSE;
}

// The grown array is made and filled before the old one goes, so a failed
// allocation leaves every listed view in place.
BOOLEAN CLayoutItems::Add(CViewNode *child) {
  if (child == nullptr || count == kLayoutItemLimit || Contains(child)) return FALSE;
  if (items == nullptr && !Init()) return FALSE;
  if (count >= capacity) {
    UINT64 entries = capacity + kLayoutItemStep + 1;
    if (entries > UINT64(~size_t(0)) / sizeof(CViewNode *)) return FALSE;
    CViewNode **grown = static_cast<CViewNode **>(RuntimeAllocZeroed(size_t(entries) * sizeof(CViewNode *)));
    if (grown == nullptr) return FALSE;
    for (UINT64 i = 0; i < capacity; ++i) grown[i] = items[i];
    RuntimeFree(items);
    items = grown;
    capacity += kLayoutItemStep;
  }
  items[count++] = child;
  items[count] = nullptr;
  return TRUE;
}

VOID CLayoutItems::Remove(CViewNode *child) {
  for (UINT32 i = 0; i < count; ++i) {
    if (items[i] != child) continue;
    for (UINT32 j = i; j + 1 < count; ++j) items[j] = items[j + 1];
    items[--count] = nullptr;
    return;
  }
}

namespace {

VOID Append(CViewNode **first, CViewNode **last, CViewNode *v) {
  v->SetPrevSibling(*last);
  v->SetNextSibling(nullptr);
  if (*last != nullptr) {
    (*last)->SetNextSibling(v);
  } else {
    *first = v;
  }
  *last = v;
}

}  // namespace

// Only the view's own children are linked, so an item that is no child
// (or a child never announced, such as a container's label) can neither
// join nor leave the list.
BOOLEAN CLayoutItems::LinkChildren(CViewNode *view) const {
  if (view == nullptr || count == 0) return FALSE;
  CViewNode *first = nullptr, *last = nullptr;
  for (CViewNode *child = view->GetFirstChild(); child != nullptr;) {
    CViewNode *next = child->GetNextSibling();
    if (!Contains(child)) Append(&first, &last, child);
    child = next;
  }
  for (UINT32 i = 0; i < count; ++i) {
    if (items[i]->GetParent() == view) Append(&first, &last, items[i]);
  }
  view->SetFirstChild(first);
  view->SetLastChild(last);
  return TRUE;
}
