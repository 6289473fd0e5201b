// CHorizontalScrollLayout: tiles in rows that wrap, left to right from the
// margins with the gaps between them. A tile dragged across its home swaps
// places with the tile whose middle it passes; after a drop the tiles are
// ordered by their x.
#pragma once

#include "reorder_layout.h"

class CHorizontalScrollLayout : public CReorderLayout {
 public:
  VOID Layout(CViewNode *body) override;
  VOID SetMarginX(INT32 value) override { leftMargin = value; }
  VOID SetMarginY(INT32 value) override { topMargin = value; }
  VOID SetGapX(INT32 value) override { gapX = value; }
  VOID SetGapY(INT32 value) override { gapY = value; }
  // The dragged tile to its place, then the tiles' order by x (the first
  // in sibling order on ties), visible tiles only.
  VOID Drop();

  INT32 leftMargin = 0, topMargin = 0, gapX = 0, gapY = 0;
  REORDER_ORDER order = {};

 protected:
  ~CHorizontalScrollLayout() override { FreeOrder(&order); }
  // Along x the clamp and the swap; along y only the clamp.
  VOID DragAlong(BOOLEAN horizontal) override;
  VOID PrepareChild(CViewNode *child) override;
};
