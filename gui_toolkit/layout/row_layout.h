// CRowLayout: a flow placement that keeps every placed child clear of the
// others. Children with `layoutExempt` stay where they are and are
// obstacles; the rest are placed one by one from the top-left corner (or,
// in mode 3, from the bottom-right corner), moved past each child they
// would overlap and wrapped onto a new row at the view's edge.
#pragma once

#include "item_layout_manager.h"

constexpr INT32 kRowPlaceBottomRight = 3;
// Mode 3: the right margin and the gap left of an obstacle.
constexpr INT32 kRowRightMargin = 10;
constexpr INT32 kRowBackwardGap = 15;

class CRowLayout : public CItemLayoutManager {
 public:
  VOID Layout(CViewNode *view) override;
  VOID OnChildAdded(CViewNode *view, CViewNode *child) override;
  VOID SetMarginX(INT32 value) override { leftMargin = value; }
  VOID SetMarginY(INT32 value) override { topMargin = value; }
  VOID SetGapX(INT32 value) override { gapX = value; }
  VOID SetGapY(INT32 value) override { gapY = value; }
  // The height of the placed content (a hidden child ends the scan).
  VOID MeasureContent(CViewNode *view);

  INT32 leftMargin = 0;
  INT32 topMargin = 0;
  INT32 gapX = 0;
  INT32 gapY = 0;
  INT32 contentHeight = -1;  // -1 until the first pass
  INT32 placementMode = 0;   // 3: from the bottom right; else from the top left

 private:
  // Where `child` goes clear of the first `used` views of `placed`.
  VOID PlaceClear(CViewNode *view, CViewNode *child, CViewNode **placed, UINT64 used, INT32 *outX, INT32 *outY);
};
