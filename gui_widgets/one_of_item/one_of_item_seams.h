// Seam for COneOfItem: a label item that shows the text of its option
// (value: the option index, data: the option list) and steps to the next
// option on Enter, a click or '+' and to the previous one on '-',
// reporting code 9 with the new index (no drop-down list yet).
#pragma once

#include "label_item.h"

class COneOfItem : public CLabelItem {
 public:
  explicit COneOfItem(CViewNode *parent) : CLabelItem(parent) {}
  VOID SetValue(VOID *buffer, UINTN size = 0) override;
  VOID SetData(VOID *newData) override;
  BOOLEAN HandleAction(UINT32 action) override;
  VOID OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;

  UINT32 current = 0;

 private:
  UINT32 OptionCount() const;
  VOID ShowCurrent();
  VOID Choose(UINT32 index);
};
