/*
 * Places children one at a time around the boxes already taken. A pass first records the exempt
 * children as fixed obstacles, then walks the view's sibling links, searches a clear spot for each
 * other child, moves it there and records it as an obstacle too. Order therefore matters: a child
 * avoids only what was recorded before it. Content height is measured last, because it is read
 * from the new positions.
 */
#include "row_layout.h"

#include "view_node.h"

namespace {

struct Box {
  double left, top, right, bottom;
};

Box BoxOf(CViewNode *v) {
  return Box{double(v->GetX()), double(v->GetY()), double(v->GetX()) + v->GetWidth(),
             double(v->GetY()) + v->GetHeight()};
}

// Both non-empty and overlapping; touching edges do not overlap.
BOOLEAN Overlap(const Box &a, const Box &b) {
  if (!(a.left < a.right && a.top < a.bottom) || !(b.left < b.right && b.top < b.bottom)) return FALSE;
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

INT32 Truncate(double v) {
  // Converting an out-of-range double to an integer is undefined in C++, so extreme coordinates
  // are pinned to the INT32 limits first.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return INT32(v);
}

// The next child of the walk: backwards in mode 3, forwards otherwise.
CViewNode *Start(CViewNode *view, BOOLEAN backwards) { return backwards ? view->GetLastChild() : view->GetFirstChild(); }
CViewNode *Next(CViewNode *v, BOOLEAN backwards) { return backwards ? v->GetPrevSibling() : v->GetNextSibling(); }

}  // namespace

// Each move goes strictly right or down (left or down in mode 3), so the
// search ends even when a gap is negative: a step that would not advance
// goes to the obstacle's own edge instead.
VOID CRowLayout::PlaceClear(CViewNode *view, CViewNode *child, CViewNode **placed, UINT64 used, INT32 *outX,
                            INT32 *outY) {
  BOOLEAN fromRight = placementMode == kRowPlaceBottomRight;
  INT32 w = child->GetWidth(), h = child->GetHeight();
  INT32 x = fromRight ? Truncate(double(view->GetWidth()) - kRowRightMargin - w) : leftMargin;
  INT32 y = fromRight ? Truncate(double(view->GetHeight()) - h) : topMargin;
  for (;;) {
    Box me{double(x), double(y), double(x) + w, double(y) + h};
    const Box *hit = nullptr;
    Box hitBox{};
    for (UINT64 i = 0; i < used && hit == nullptr; ++i) {
      hitBox = BoxOf(placed[i]);
      if (Overlap(me, hitBox)) hit = &hitBox;
    }
    if (hit == nullptr) break;
    INT32 nx, ny = y;
    BOOLEAN wrap;
    if (!fromRight) {
      nx = Truncate(hit->right + gapX);
      // With x at 80, an obstacle ending at 100 and a gap of -30, the first try gives 70, which is
      // no advance; the child then goes to 100.
      if (nx <= x) nx = Truncate(hit->right);
      wrap = double(nx) + w > view->GetWidth();
    } else {
      nx = Truncate(hit->left - w - kRowBackwardGap);
      if (nx >= x) nx = Truncate(hit->left - w);
      wrap = nx < 0;
    }
    if (wrap) {
      nx = leftMargin;
      ny = Truncate(hit->bottom + gapY);
      if (ny <= y) ny = Truncate(hit->bottom);
    }
    if (nx == x && ny == y) break;  // no room left to move into (saturated)
    x = nx;
    y = ny;
  }
  *outX = x;
  *outY = y;
}

VOID CRowLayout::Layout(CViewNode *view) {
  if (view == nullptr || !EnterPass()) return;
  BOOLEAN backwards = placementMode == kRowPlaceBottomRight;
  // The buffer is sized from the item array, but the walk covers all siblings, which may be more.
  // Children beyond the room are still placed, yet later ones do not avoid them, hence the bound
  // checks before each store.
  UINT64 room = items.capacity + 1;
  CViewNode **placed = static_cast<CViewNode **>(RuntimeAllocZeroed(size_t(room) * sizeof(CViewNode *)));
  if (placed == nullptr) {
    LeavePass();
    return;
  }
  UINT64 used = 0;
  for (CViewNode *v = Start(view, backwards); v != nullptr; v = Next(v, backwards)) {
    if (v->GetLayoutExempt() && used < room) placed[used++] = v;
  }
  for (CViewNode *v = Start(view, backwards); v != nullptr; v = Next(v, backwards)) {
    if (v->GetLayoutExempt()) continue;
    INT32 x = 0, y = 0;
    PlaceClear(view, v, placed, used, &x, &y);
    v->SetX(x);
    v->SetY(y);
    if (used < room) placed[used++] = v;
  }
  MeasureContent(view);
  RuntimeFree(placed);
  LeavePass();
}

VOID CRowLayout::MeasureContent(CViewNode *view) {
  INT32 extent = MeasureVisibleExtent(view, TRUE);
  // An extent of 100 with a top margin of 8 gives 116, while an empty extent gets no margins.
  contentHeight = extent == 0 ? 0 : extent + 2 * topMargin;
}

VOID CRowLayout::OnChildAdded(CViewNode *view, CViewNode *child) {
  AddItem(child);
  Layout(view);
}
