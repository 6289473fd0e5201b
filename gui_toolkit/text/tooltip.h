// CTooltip: the one tooltip box, white, holding a text label three pixels
// inside it; the widgets that use it place and show it.
#pragma once

#include "text_label.h"
#include "view_controller.h"

class CTooltip : public CViewController {
 public:
  explicit CTooltip(CViewNode *parent);
  ~CTooltip() override;

  // Keeps a copy, gives it to the label and sizes the box to the label
  // plus 3 pixels on every side.
  VOID SetText(const CHAR16 *newText);
  VOID OnXChanged() override;
  VOID OnYChanged() override;
  VOID UpdateContentWidth() override;

  CTextLabel *label = nullptr;
  CHAR16 *text = nullptr;
};

// The screen's vertical scale (height / 768), 1.0 before the root
// controller knows the screen.
float GuiVerticalScale();
