// CVerticalListLayout: children stacked along one axis from a start offset
// with a spacing; the other coordinate is left alone.
#pragma once

#include "item_layout_manager.h"

class CVerticalListLayout : public CItemLayoutManager {
 public:
  VOID Layout(CViewNode *view) override;
  VOID OnChildAdded(CViewNode *view, CViewNode *child) override;
  VOID SetOrientation(INT32 value) override { orientation = value; }
  VOID SetStartOffset(INT32 value) override { startOffset = value; }
  VOID SetSpacing(INT32 value) override { spacing = value; }

  INT32 orientation = 1;  // 0 horizontal, other vertical
  INT32 startOffset = 0;
  INT32 spacing = 0;
};
