// The drag rules the reorderable layouts share: draggable children watched
// through deferred observers, the clamp inside the body, the swap with a
// passed neighbour, and the records that let a removed child go cleanly.
#include "reorder_layout.h"

#include "driver_runtime.h"
#include "view_node.h"
#include "content_view_controller.h"

namespace {

constexpr UINT32 kRecordStep = 16;

// The drag trackers are the content-view controller's: a child is
// announced from that constructor, before the widget around it exists.
CContentViewController *DraggableOf(CViewNode *view) {
  CViewController *listener = view != nullptr ? view->GetListener() : nullptr;
  return listener != nullptr ? listener->AsContentViewController() : nullptr;
}

}  // namespace

INT32 AxisPosition(CViewNode *view, BOOLEAN horizontal) { return horizontal ? view->GetX() : view->GetY(); }

INT32 AxisSize(CViewNode *view, BOOLEAN horizontal) { return horizontal ? view->GetWidth() : view->GetHeight(); }

VOID SetAxisPosition(CViewNode *view, BOOLEAN horizontal, INT32 value) {
  if (horizontal) {
    view->SetX(value);
  } else {
    view->SetY(value);
  }
}

BOOLEAN ReserveOrder(REORDER_ORDER *order, UINT32 count) {
  order->count = 0;
  if (count <= order->capacity) return TRUE;
  CViewNode **views = static_cast<CViewNode **>(RuntimeAllocZeroed(sizeof(CViewNode *) * count));
  UINT16 *ids = static_cast<UINT16 *>(RuntimeAllocZeroed(sizeof(UINT16) * count));
  if (views == nullptr || ids == nullptr) {
    RuntimeFree(views);
    RuntimeFree(ids);
    return FALSE;
  }
  FreeOrder(order);
  order->views = views;
  order->ids = ids;
  order->capacity = count;
  return TRUE;
}

VOID FreeOrder(REORDER_ORDER *order) {
  RuntimeFree(order->views);
  RuntimeFree(order->ids);
  *order = REORDER_ORDER{};
}

VOID CReorderObserver::Invoke() {
  if (layout == nullptr) return;
  switch (watch) {
    case REORDER_WATCH_X: layout->OnDragX(); break;
    case REORDER_WATCH_Y: layout->OnDragY(); break;
    case REORDER_WATCH_RAISED: layout->OnDragRaised(); break;
  }
}

// The observers outlive the layout only inside their views' destruction;
// they are told it is gone so that a late post runs nothing.
CReorderLayout::~CReorderLayout() {
  for (UINT32 i = 0; i < childRecords; ++i) {
    for (CReorderObserver *o : children[i].observers) {
      if (o != nullptr) o->layout = nullptr;
    }
  }
  RuntimeFree(children);
}

VOID CReorderLayout::Release() {
  if (--refCount == 0) delete this;
}

BOOLEAN CReorderLayout::AddRecord(CViewNode *child) {
  if (childRecords == childCapacity) {
    UINT32 capacity = childCapacity + kRecordStep;
    REORDER_CHILD *grown = static_cast<REORDER_CHILD *>(RuntimeAllocZeroed(sizeof(REORDER_CHILD) * capacity));
    if (grown == nullptr) return FALSE;
    for (UINT32 i = 0; i < childRecords; ++i) grown[i] = children[i];
    RuntimeFree(children);
    children = grown;
    childCapacity = capacity;
  }
  static const UINT64 kMasks[kReorderWatches] = {VIEW_NOTIFY_X, VIEW_NOTIFY_Y, VIEW_NOTIFY_RAISED};
  REORDER_CHILD &record = children[childRecords];
  record = REORDER_CHILD{child, {}};
  for (UINT32 w = 0; w < kReorderWatches; ++w) {
    CReorderObserver *o = new CReorderObserver(this, REORDER_WATCH(w));
    if (o == nullptr) continue;
    if (child->AddObserver(o, kMasks[w]) != nullptr) record.observers[w] = o;
    o->Release();  // the view holds it
  }
  ++childRecords;
  return TRUE;
}

VOID CReorderLayout::DropRecord(CViewNode *child) {
  for (UINT32 i = 0; i < childRecords; ++i) {
    if (children[i].view != child) continue;
    for (CReorderObserver *o : children[i].observers) {
      if (o == nullptr) continue;
      o->layout = nullptr;
      child->RemoveObserver(o);
    }
    for (UINT32 j = i; j + 1 < childRecords; ++j) children[j] = children[j + 1];
    --childRecords;
    return;
  }
}

VOID CReorderLayout::OnChildAdded(CViewNode *newBody, CViewNode *child) {
  if (newBody == nullptr || child == nullptr) return;
  child->SetHitTarget(1);
  child->SetLayoutExempt(1);
  PrepareChild(child);
  if (CContentViewController *widget = DraggableOf(child)) {
    widget->dragMoves = 1;
    widget->moveTracker.axisMode = GESTURE_AXIS_BOTH;
    child->SetHitTarget(1);
  }
  Layout(newBody);
  ++childCount;
  dragged = child;
  body = newBody;
  AddRecord(child);
  if (TakesHomeOnAdd()) {
    homeX = child->GetX();
    homeY = child->GetY();
  }
}

VOID CReorderLayout::OnChildRemoved(CViewNode *oldBody, CViewNode *child) {
  if (child == nullptr) return;
  child->SetHitTarget(0);
  child->SetLayoutExempt(0);
  // A drag in progress ends here: with dragMoves cleared its release would
  // never reach the tracker, which would stay a pointer listener.
  if (CContentViewController *widget = DraggableOf(child)) {
    if (widget->moveTracker.listenerIndex >= 0) widget->moveTracker.OnRelease();
    widget->dragMoves = 0;
    child->SetHitTarget(widget->dragResizes || widget->dragScrolls ? 1 : 0);
    widget->moveTracker.axisMode = GESTURE_AXIS_BOTH;
  }
  DropRecord(child);
  if (dragged == child) dragged = nullptr;
  if (childCount > 0) --childCount;
  if (oldBody != nullptr) Layout(oldBody);
}

UINT32 CReorderLayout::LiveChildren() const {
  UINT32 n = 0;
  for (CViewNode *c = body != nullptr ? body->GetFirstChild() : nullptr; c != nullptr; c = c->GetNextSibling()) ++n;
  return n;
}

// Only a drag in progress is watched: the layout's own passes and other
// moves also reach the observers, and taken for a drag they would clamp and
// swap rows that nobody holds (a list still without its height would pile
// them at its start). Between drags the home waits for the next raise.
BOOLEAN CReorderLayout::Dragging() const {
  CContentViewController *widget = DraggableOf(dragged);
  return widget != nullptr && widget->moveTracker.active;
}

VOID CReorderLayout::OnDragRaised() {
  if (body == nullptr) return;
  CViewNode *last = body->GetLastChild();
  while (last != nullptr && !last->GetVisible()) last = last->GetPrevSibling();
  CContentViewController *widget = DraggableOf(last);
  if (widget == nullptr || !widget->moveTracker.active) {
    homePending = 1;
    return;
  }
  if (last != dragged) {
    dragged = last;
    homePending = 1;
  } else if (swapped) {
    swapped = 0;
    homePending = 1;
  }
  if (homePending) {
    homeX = dragged->GetX();
    homeY = dragged->GetY();
    homePending = 0;
  }
}

// A child larger than the room keeps to the start edge: the two bounds
// never chase each other through the observers.
BOOLEAN CReorderLayout::Clamp(BOOLEAN horizontal, INT32 margin, BOOLEAN scrolled) {
  CViewNode *d = dragged;
  INT64 position = AxisPosition(d, horizontal), size = AxisSize(d, horizontal);
  INT64 bodyPosition = AxisPosition(body, horizontal), bodySize = AxisSize(body, horizontal);
  INT64 offset = scrolled ? (bodyPosition < 0 ? -bodyPosition : bodyPosition) : 0;
  INT64 low = bodyPosition + margin;
  INT64 high = offset + bodyPosition + bodySize - margin - size;
  if (high < low) high = low;
  INT64 wanted = position < low ? low : position > high ? high : position;
  if (wanted == position) return FALSE;
  if (wanted > INT32_MAX) wanted = INT32_MAX;
  if (wanted < INT32_MIN) wanted = INT32_MIN;
  SetAxisPosition(d, horizontal, INT32(wanted));
  return TRUE;
}

VOID CReorderLayout::Swap(CViewNode *with) {
  swapX = with->GetX();
  swapY = with->GetY();
  dragged->SetX(swapX);
  dragged->SetY(swapY);
  with->SetX(homeX);
  with->SetY(homeY);
  swapped = 1;
}

VOID CReorderLayout::SwapPast(BOOLEAN horizontal) {
  CViewNode *d = dragged;
  INT64 home = horizontal ? homeX : homeY;
  INT64 position = AxisPosition(d, horizontal), half = AxisSize(d, horizontal) / 2;
  if (position >= home + half) {
    INT64 edge = position + AxisSize(d, horizontal);
    for (CViewNode *q = body->GetFirstChild(); q != nullptr && q != d; q = q->GetNextSibling()) {
      INT64 qPosition = AxisPosition(q, horizontal);
      if (q->GetVisible() && qPosition > home && edge >= qPosition + AxisSize(q, horizontal) / 2) {
        Swap(q);
        return;
      }
    }
  } else if (position + half <= home) {
    INT64 edge = position;
    for (CViewNode *q = body->GetFirstChild(); q != nullptr && q != d; q = q->GetNextSibling()) {
      INT64 qPosition = AxisPosition(q, horizontal);
      if (q->GetVisible() && qPosition < home && qPosition + AxisSize(q, horizontal) / 2 >= edge) {
        Swap(q);
        return;
      }
    }
  }
}

VOID CReorderLayout::Drag(BOOLEAN horizontal) {
  if (dragged != nullptr && body != nullptr && Dragging()) DragAlong(horizontal);
}

VOID CReorderLayout::Settle() {
  if (dragged == nullptr) return;
  dragged->SetX(swapped ? swapX : homeX);
  dragged->SetY(swapped ? swapY : homeY);
}
