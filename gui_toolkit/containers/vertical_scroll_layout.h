// CVerticalScrollLayout: rows stacked along one axis (vertical, or
// horizontal with orientation 0) from a start offset with a spacing; it
// measures the content's extent on that axis. A row dragged along the axis
// swaps with the row whose middle it passes, and snaps back across it;
// after a drop the rows are relinked in their order along the axis.
#pragma once

#include "reorder_layout.h"

class CVerticalScrollLayout : public CReorderLayout {
 public:
  VOID Layout(CViewNode *body) override;
  VOID SetOrientation(INT32 value) override { orientation = value; }
  VOID SetStartOffset(INT32 value) override { startOffset = value; }
  VOID SetSpacing(INT32 value) override { spacing = value; }
  // Every child of the body in its order along the axis (the first in
  // sibling order on ties), with its id.
  VOID ComputeOrder();
  // The dragged row to its place, the body's child list relinked in the
  // order, and the order computed again. False when the body has no child.
  BOOLEAN Drop();

  INT32 orientation = 0;  // 1 vertical, 0 horizontal
  INT32 startOffset = 0;
  INT32 spacing = 0;
  INT32 contentHeight = -1;  // -1 until measured
  INT32 contentWidth = -1;
  REORDER_ORDER order = {};

 protected:
  ~CVerticalScrollLayout() override { FreeOrder(&order); }
  VOID DragAlong(BOOLEAN horizontal) override;
  BOOLEAN TakesHomeOnAdd() const override { return TRUE; }

 private:
  VOID Measure(CViewNode *body);
  VOID Relink();
};
