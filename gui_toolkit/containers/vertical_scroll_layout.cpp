/*
 * Places the visible children one after another along the chosen axis, measures the extent they
 * cover, and turns a dragged row's final position into a new sibling order. Layout places before
 * it measures, since the measure reads the positions just set. A drop runs the other way:
 * positions are read into `order`, and the child list is relinked from it. `order` stays filled
 * after Drop, so the caller can read it.
 */
#include "vertical_scroll_layout.h"

#include "view_node.h"

// Rows that are exempt from layouts (every announced row is) are placed
// too: this layout is what places them.
VOID CVerticalScrollLayout::Layout(CViewNode *view) {
  if (view == nullptr) return;
  INT64 position = startOffset;
  BOOLEAN vertical = orientation != 0;
  for (CViewNode *child = view->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    if (!child->GetVisible()) continue;
    SetAxisPosition(child, !vertical, INT32(position));
    position += AxisSize(child, !vertical) + spacing;
  }
  Measure(view);
}

VOID CVerticalScrollLayout::Measure(CViewNode *view) {
  BOOLEAN vertical = orientation == 1;
  if (orientation != 0 && orientation != 1) return;
  CViewNode *first = view->GetFirstChild(), *last = view->GetLastChild();
  INT64 top = first != nullptr && first->GetVisible() ? AxisPosition(first, !vertical) : 0;
  INT64 bottom =
      last != nullptr && last->GetVisible() ? INT64(AxisPosition(last, !vertical)) + AxisSize(last, !vertical) : 0;
  // The last row's own end is used, so no spacing is counted after it. With offset 10, spacing 5
  // and three rows of 40, the rows start at 10, 55 and 100; the extent is 140 - 10 = 130 and the
  // size 130 + 2 * 10 = 150.
  INT64 extent = bottom - top;
  INT64 size = extent == 0 ? 0 : extent + 2 * INT64(startOffset);
  if (size > INT32_MAX) size = INT32_MAX;
  if (size < INT32_MIN) size = INT32_MIN;
  if (vertical) {
    contentHeight = INT32(size);
  } else {
    contentWidth = INT32(size);
  }
}

VOID CVerticalScrollLayout::DragAlong(BOOLEAN horizontal) {
  BOOLEAN alongAxis = horizontal == (orientation == 0);
  // Across the axis the row is pinned to its home coordinate, so a drag moves it along the stack
  // only.
  if (!alongAxis) {
    INT32 home = horizontal ? homeX : homeY;
    if (AxisPosition(dragged, horizontal) != home) SetAxisPosition(dragged, horizontal, home);
    return;
  }
  if (Clamp(horizontal, startOffset, TRUE)) return;
  SwapPast(horizontal);
}

// Each child is taken once, whatever the ids say: repeated or missing ids
// neither drop a row from the order nor take one twice.
VOID CVerticalScrollLayout::ComputeOrder() {
  if (body == nullptr) return;
  UINT32 live = LiveChildren();
  if (!ReserveOrder(&order, live)) return;
  BOOLEAN horizontal = orientation == 0;
  for (UINT32 i = 0; i < live; ++i) {
    CViewNode *pick = nullptr;
    for (CViewNode *c = body->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
      BOOLEAN taken = FALSE;
      for (UINT32 j = 0; j < order.count && !taken; ++j) taken = order.views[j] == c;
      if (!taken && (pick == nullptr || AxisPosition(c, horizontal) < AxisPosition(pick, horizontal))) pick = c;
    }
    if (pick == nullptr) break;
    order.views[order.count] = pick;
    order.ids[order.count] = UINT16(pick->GetId());
    ++order.count;
  }
}

// The order holds every child, so relinking loses none.
VOID CVerticalScrollLayout::Relink() {
  // An order that does not cover the live children would cut rows out of the list, so the old
  // links are kept.
  if (order.count == 0 || order.count != LiveChildren()) return;
  for (UINT32 i = 0; i < order.count; ++i) {
    CViewNode *v = order.views[i];
    v->SetPrevSibling(i == 0 ? nullptr : order.views[i - 1]);
    v->SetNextSibling(i + 1 == order.count ? nullptr : order.views[i + 1]);
  }
  body->SetFirstChild(order.views[0]);
  body->SetLastChild(order.views[order.count - 1]);
}

BOOLEAN CVerticalScrollLayout::Drop() {
  if (body == nullptr || body->GetFirstChild() == nullptr) return FALSE;
  // The dragged row must be in its place before the order is computed, because the order comes
  // from positions and not from links.
  Settle();
  ComputeOrder();
  Relink();
  ComputeOrder();
  return TRUE;
}
