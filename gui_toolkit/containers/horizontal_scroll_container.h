// CHorizontalScrollContainer: a grid of tiles that the user puts into a
// new order by dragging them; after a drop the focus order follows the
// tiles' left-to-right order.
#pragma once

#include "horizontal_scroll_layout.h"
#include "widget.h"

class CHorizontalScrollContainer : public CWidget {
 public:
  explicit CHorizontalScrollContainer(CViewNode *parent);

  // Up and Left to the previous enabled view, Down and Right to the next,
  // Home to the first, End to the last.
  BOOLEAN HandleAction(UINT32 action) override;
  // 342-345 the grid's margins and gaps, scaled.
  VOID ApplyProperties(const GUI_PROPERTY *list) override;
  VOID UpdateContentWidth() override;
  VOID UpdateContentHeight() override;
  // The drop of a dragged tile (the base pointer-up does not run).
  VOID OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  CViewNode *GetChildParentView() override { return bodyView; }

  CViewNode *bodyView = nullptr;
  CHorizontalScrollLayout *bodyLayout = nullptr;
};

// The focusable views of an order into the focus lists' order (views the
// focus lists do not hold would make them refuse the whole order).
VOID ReorderFocusByOrder(CWidget *widget, const REORDER_ORDER &order);
