// The part the tree, row and vertical list layouts share: a reference
// count and the item array, kept in step with the children the view
// announces and removes.
#pragma once

#include "layout_items.h"
#include "layout_manager.h"

class CItemLayoutManager : public CLayoutManager {
 public:
  // Reference count 1 and an empty item array of kLayoutItemStep entries.
  CItemLayoutManager();

  VOID AddRef() override { ++refCount; }
  VOID Release() override;
  VOID AddItem(CViewNode *child) override { items.Add(child); }
  // Relinks the view's children in item order, then lays them out.
  VOID LinkChildren(CViewNode *view) override;
  // A removed child leaves the array before its last reference can go.
  VOID OnChildRemoved(CViewNode *view, CViewNode *child) override;

  CLayoutItems items;
  INT32 refCount = 1;

 protected:
  ~CItemLayoutManager() override { items.Free(); }
  // Layout() that a pass started inside a pass (a child's move asks its
  // parent to lay out again) skips: the outer pass places every child.
  BOOLEAN EnterPass();
  VOID LeavePass() { inPass = 0; }
  UINT8 inPass = 0;
};

// The height of the visible children's extent (from the highest top to the
// lowest bottom); `stopAtHidden` ends both scans at the first hidden child.
INT32 MeasureVisibleExtent(CViewNode *view, BOOLEAN stopAtHidden);
