// Seam for CBoxItem: a separator that fills its view with its text colour
// (white when none is set); no line styles yet.
#pragma once

#include "item_widget.h"

class CBoxItem : public CWidget {
 public:
  explicit CBoxItem(CViewNode *parent) : CWidget(parent) {}
  VOID Draw(gfx::Canvas *canvas) override;
};
