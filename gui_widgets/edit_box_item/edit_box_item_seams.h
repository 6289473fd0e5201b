// Seam for CEditBoxItem: a label item that shows a number in the display
// its range record gives, or a text (a password as nothing); '+' and '-'
// step a number within its range and report code 9 with the new 64-bit
// value (no typing, caret, limits check or on-screen keyboard yet).
#pragma once

#include "label_item.h"

class CEditBoxItem : public CLabelItem {
 public:
  explicit CEditBoxItem(CViewNode *parent) : CLabelItem(parent) {}
  VOID SetValue(VOID *buffer, UINTN size = 0) override;
  BOOLEAN HandleAction(UINT32 action) override;

  UINTN valueSize = 0;

 private:
  VOID ShowValue();
};
