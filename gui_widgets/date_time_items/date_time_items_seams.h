// Seam for CDateItem and CTimeItem: label items that show the date or the
// time of their EFI_TIME value in the value type's format (no fields to
// edit yet).
#pragma once

#include "label_item.h"

class CDateItem : public CLabelItem {
 public:
  explicit CDateItem(CViewNode *parent) : CLabelItem(parent) {}
};

class CTimeItem : public CLabelItem {
 public:
  explicit CTimeItem(CViewNode *parent) : CLabelItem(parent) {}
};
