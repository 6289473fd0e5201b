// Seam for CButtonItem: a label item whose Enter and click report code 9
// (no icon, layout modes, focus or pointer reports yet).
#pragma once

#include "label_item.h"

class CButtonItem : public CLabelItem {
 public:
  explicit CButtonItem(CViewNode *parent) : CLabelItem(parent) {}
  BOOLEAN HandleAction(UINT32 action) override;
  VOID OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
};
