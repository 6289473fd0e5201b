// Seam for CButtonItem: a label item whose Enter and click report code 9,
// with the selected look (no icon, layout modes, focus or pointer reports
// yet).
#pragma once

#include "label_item.h"

class CButtonItem : public CLabelItem {
 public:
  explicit CButtonItem(CViewNode *parent) : CLabelItem(parent) {}
  BOOLEAN HandleAction(UINT32 action) override;
  VOID OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  // The view's selected flag is copied and the look follows it.
  VOID RefreshActivePathFlag() override;
  // A selected button that is neither focused nor pointed at takes the
  // focused background (336) at alpha 0x14 and the accent text colour
  // (1024), each when non-zero.
  VOID UpdateLook() override;
};
