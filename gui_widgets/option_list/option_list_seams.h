// Seam for COptionList: a label item that shows the text of its chosen
// entry (value: the entry index, data: the entry list); no list is drawn
// and nothing is reported yet.
#pragma once

#include "label_item.h"

class COptionList : public CLabelItem {
 public:
  explicit COptionList(CViewNode *parent) : CLabelItem(parent) {}
  VOID SetValue(VOID *buffer, UINTN size = 0) override;
};
