/*
 * Stacks a tree node's visible, non-exempt rows downwards from the top margin, then measures them
 * for the content height; adding a child registers it and lays the rows out again at once.
 */
#include "tree_layout.h"

#include "view_node.h"

VOID CTreeLayout::Layout(CViewNode *view) {
  if (view == nullptr || !EnterPass()) return;
  INT32 y = topMargin;
  for (CViewNode *child = view->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    if (!child->GetVisible() || child->GetLayoutExempt()) continue;
    child->SetX(indent + kTreeRowOffsetX);
    child->SetY(y);
    y += child->GetHeight() + rowSpacing;
  }
  INT32 extent = MeasureVisibleExtent(view, FALSE);
  // An extent of 40 with topMargin 5 gives 50; an extent of 0 gives 0, without margins.
  contentHeight = extent == 0 ? 0 : extent + 2 * topMargin;
  LeavePass();
}

VOID CTreeLayout::OnChildAdded(CViewNode *view, CViewNode *child) {
  AddItem(child);
  Layout(view);
  ++childCount;
}

VOID CTreeLayout::OnChildRemoved(CViewNode *view, CViewNode *child) {
  CItemLayoutManager::OnChildRemoved(view, child);
  if (childCount > 0) --childCount;
}
