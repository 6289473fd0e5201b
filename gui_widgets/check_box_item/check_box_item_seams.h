// Seam for CCheckBoxItem: a label item that shows "On" or "Off" for its
// value byte and toggles on Enter, Space or a click, reporting code 9 with
// the new state (no pictures or styles yet).
#pragma once

#include "label_item.h"

class CCheckBoxItem : public CLabelItem {
 public:
  explicit CCheckBoxItem(CViewNode *parent) : CLabelItem(parent) {}
  VOID SetValue(VOID *buffer, UINTN size = 0) override;
  BOOLEAN HandleAction(UINT32 action) override;
  VOID OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;

  UINT32 checked = 0;

 private:
  VOID Toggle();
};
