/*
 * Keeps the item array in step with the view's children and triggers a new layout after a relink
 * or a removal, while the pass flag turns away nested layouts.
 */
#include "item_layout_manager.h"

#include "view_node.h"

CItemLayoutManager::CItemLayoutManager() { items.Init(); }

VOID CItemLayoutManager::Release() {
  if (--refCount == 0) delete this;
}

VOID CItemLayoutManager::LinkChildren(CViewNode *view) {
  if (items.LinkChildren(view)) Layout(view);
}

VOID CItemLayoutManager::OnChildRemoved(CViewNode *view, CViewNode *child) {
  items.Remove(child);
  Layout(view);
}

BOOLEAN CItemLayoutManager::EnterPass() {
  if (inPass) return FALSE;
  inPass = 1;
  return TRUE;
}

INT32 MeasureVisibleExtent(CViewNode *view, BOOLEAN stopAtHidden) {
  CViewNode *first = view->GetFirstChild();
  // Only a visible first child can start the top below 0. With one visible child at 40 to 60 the
  // extent is 20, but with a hidden child ahead of it, and scanning on, it is 60.
  INT64 top = first != nullptr && first->GetVisible() ? first->GetY() : 0;
  INT64 bottom = 0;
  for (CViewNode *child = first; child != nullptr; child = child->GetNextSibling()) {
    if (!child->GetVisible()) {
      if (stopAtHidden) break;
      continue;
    }
    if (child->GetY() < top) top = child->GetY();
    INT64 end = INT64(child->GetY()) + child->GetHeight();
    if (end > bottom) bottom = end;
  }
  INT64 extent = bottom - top;
  return extent > INT32_MAX ? INT32_MAX : INT32(extent);
}
