/*
 * Places the visible tiles row by row and turns a finished drag into an order. While a tile is
 * dragged, DragAlong keeps it inside the body and may swap it; Drop then fixes its place and lists
 * the tiles by x.
 */
#include "horizontal_scroll_layout.h"

#include "view_node.h"

// A tile that does not fit with one gap after it starts a new row (the gap
// counts even for a row's last tile).
VOID CHorizontalScrollLayout::Layout(CViewNode *view) {
  if (view == nullptr) return;
  INT64 x = leftMargin, y = topMargin, rowHeight = 0;
  for (CViewNode *child = view->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    if (!child->GetVisible()) continue;
    // With width 300, margin and gap 10, tiles 90 wide go to 10 and 110; the third needs 210 + 90
    // + 10 = 310 and wraps.
    if (view->GetWidth() < x + child->GetWidth() + gapX) {
      x = leftMargin;
      y += rowHeight + gapY;
      rowHeight = 0;
    }
    child->SetX(INT32(x));
    child->SetY(INT32(y));
    if (child->GetHeight() > rowHeight) rowHeight = child->GetHeight();
    x += child->GetWidth() + gapX;
  }
}

VOID CHorizontalScrollLayout::PrepareChild(CViewNode *child) { child->SetId(0); }

VOID CHorizontalScrollLayout::DragAlong(BOOLEAN horizontal) {
  if (Clamp(horizontal, horizontal ? leftMargin : topMargin, FALSE) || !horizontal) return;
  SwapPast(TRUE);
}

VOID CHorizontalScrollLayout::Drop() {
  // Comes first so that the sort reads the tile's final x, not where the pointer left it.
  Settle();
  UINT32 live = LiveChildren();
  if (!ReserveOrder(&order, live)) return;
  for (UINT32 i = 0; i < live; ++i) {
    CViewNode *pick = nullptr;
    for (CViewNode *c = body->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
      if (!c->GetVisible()) continue;
      BOOLEAN taken = FALSE;
      for (UINT32 j = 0; j < order.count && !taken; ++j) taken = order.views[j] == c;
      if (!taken && (pick == nullptr || c->GetX() < pick->GetX())) pick = c;
    }
    // Hidden children count in live but are not picked, so the picks can run out early.
    if (pick == nullptr) break;
    order.views[order.count] = pick;
    order.ids[order.count] = UINT16(pick->GetId());
    ++order.count;
  }
}
