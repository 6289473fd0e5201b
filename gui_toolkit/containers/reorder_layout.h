// CReorderLayout: what the two layouts of reorderable children share. A
// child announced to them becomes draggable (its widget's own drag tracker
// moves it under the pointer); three view observers watch its position and
// its raise, and the layout keeps the dragged child inside the body and
// swaps it with the neighbour whose middle it passes. The order after a
// drop is read from the children's positions.
#pragma once

#include "deferred_call.h"
#include "layout_manager.h"

class CReorderLayout;

// One observer of a child: its x, its y, or a raise (repaints and moves
// count as raises too, by the mask rule).
enum REORDER_WATCH : UINT32 {
  REORDER_WATCH_X = 0,
  REORDER_WATCH_Y = 1,
  REORDER_WATCH_RAISED = 2,
};
constexpr UINT32 kReorderWatches = 3;

class CReorderObserver : public CDeferredCall {
 public:
  CReorderObserver(CReorderLayout *owner, REORDER_WATCH what) : layout(owner), watch(what) {}
  VOID Invoke() override;

  CReorderLayout *layout;  // cleared when the layout goes
  REORDER_WATCH watch;
};

// A child and the observers the layout put on it (the view holds them).
struct REORDER_CHILD {
  CViewNode *view;
  CReorderObserver *observers[kReorderWatches];
};

class CReorderLayout : public CLayoutManager {
 public:
  VOID AddRef() override { ++refCount; }
  VOID Release() override;
  // The child becomes draggable and watched, the body is laid out.
  VOID OnChildAdded(CViewNode *body, CViewNode *child) override;
  // The child is no longer draggable; its observers go, and it is no longer
  // the dragged child.
  VOID OnChildRemoved(CViewNode *body, CViewNode *child) override;

  // The observers' operations.
  VOID OnDragX() { Drag(TRUE); }
  VOID OnDragY() { Drag(FALSE); }
  // A move of the dragged child along one axis, while it is dragged.
  VOID Drag(BOOLEAN horizontal);
  // True while the dragged child's drag tracker holds it.
  BOOLEAN Dragging() const;
  // The last visible child of the body is the one being dragged; its home
  // is taken when it changed or after a swap.
  VOID OnDragRaised();
  // Puts the dragged child at its swap position or home (at a drop).
  VOID Settle();
  // The number of children the body has now.
  UINT32 LiveChildren() const;

  CViewNode *dragged = nullptr;
  CViewNode *body = nullptr;
  INT32 homeX = 0, homeY = 0;
  INT32 swapX = 0, swapY = 0;
  UINT8 homePending = 1;
  UINT8 swapped = 0;
  INT32 childCount = 0;  // announced less removed
  REORDER_CHILD *children = nullptr;
  UINT32 childRecords = 0;
  UINT32 childCapacity = 0;
  INT32 refCount = 1;

 protected:
  ~CReorderLayout() override;
  // The layout's rule for a move along one axis.
  virtual VOID DragAlong(BOOLEAN horizontal) = 0;
  // Records the home when a child is announced (the list does).
  virtual BOOLEAN TakesHomeOnAdd() const { return FALSE; }
  virtual VOID PrepareChild(CViewNode *child) { (void)child; }
  // Keeps the dragged child inside the body along one axis, `margin` from
  // its edges; `scrolled` counts the body's own offset as the list does.
  // True when the child had to be moved.
  BOOLEAN Clamp(BOOLEAN horizontal, INT32 margin, BOOLEAN scrolled);
  // Swaps the dragged child with the neighbour whose middle it passed along
  // one axis, relative to its home.
  VOID SwapPast(BOOLEAN horizontal);

 private:
  BOOLEAN AddRecord(CViewNode *child);
  VOID DropRecord(CViewNode *child);
  VOID Swap(CViewNode *with);
};

// Position and size along one axis.
INT32 AxisPosition(CViewNode *view, BOOLEAN horizontal);
INT32 AxisSize(CViewNode *view, BOOLEAN horizontal);
VOID SetAxisPosition(CViewNode *view, BOOLEAN horizontal, INT32 value);

// A view list that the order computations fill: `count` views (and their
// ids) in a pool array that grows as needed.
struct REORDER_ORDER {
  CViewNode **views;
  UINT16 *ids;
  UINT32 count;
  UINT32 capacity;
};
// Room for `count` entries; false (the order emptied) when the pool has none.
BOOLEAN ReserveOrder(REORDER_ORDER *order, UINT32 count);
VOID FreeOrder(REORDER_ORDER *order);
