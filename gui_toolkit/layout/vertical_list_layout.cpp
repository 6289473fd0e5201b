/*
 * Walks the visible, non-exempt children once, setting one coordinate and advancing by the size on
 * that axis; adding a child runs the walk again.
 */
#include "vertical_list_layout.h"

#include "view_node.h"

VOID CVerticalListLayout::Layout(CViewNode *view) {
  if (view == nullptr || !EnterPass()) return;
  INT32 position = startOffset;
  for (CViewNode *child = view->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    if (!child->GetVisible() || child->GetLayoutExempt()) continue;
    INT32 size;
    if (orientation != 0) {
      child->SetY(position);
      size = child->GetHeight();
    } else {
      child->SetX(position);
      size = child->GetWidth();
    }
    // Offset 10, spacing 5, heights 20 and 30: children at 10 and 35.
    position += size + spacing;
  }
  LeavePass();
}

VOID CVerticalListLayout::OnChildAdded(CViewNode *view, CViewNode *child) {
  AddItem(child);
  Layout(view);
}
