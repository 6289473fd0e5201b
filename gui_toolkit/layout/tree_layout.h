// CTreeLayout: the rows of a tree node stacked top to bottom at an indent,
// hidden rows taking no room; it measures the height of what it placed.
#pragma once

#include "item_layout_manager.h"

// Rows sit this far right of the indent.
constexpr INT32 kTreeRowOffsetX = 20;

class CTreeLayout : public CItemLayoutManager {
 public:
  VOID Layout(CViewNode *view) override;
  VOID OnChildAdded(CViewNode *view, CViewNode *child) override;
  VOID OnChildRemoved(CViewNode *view, CViewNode *child) override;
  VOID SetMarginX(INT32 value) override { indent = value; }
  VOID SetMarginY(INT32 value) override { topMargin = value; }
  VOID SetGapX(INT32 value) override { gapX = value; }
  VOID SetGapY(INT32 value) override { rowSpacing = value; }

  INT32 indent = 0;
  INT32 topMargin = 0;
  INT32 gapX = 0;  // kept, not used by the placement
  INT32 rowSpacing = 0;
  INT32 contentHeight = -1;  // -1 until the first pass
  INT32 childCount = 0;      // announced less removed children
  INT32 focusedItem = 0;     // written by the tree container
};
