// CLinePainter: a separator drawn in its view's foreground colour: a line
// along the bottom (right) edge, a bar over the whole view, or that bar
// shaded with a radial gradient.
#pragma once

#include "view_controller.h"

enum LINE_PAINTER_STYLE : INT32 {
  LINE_STYLE_EDGE = 0,
  LINE_STYLE_BAR = 1,
  LINE_STYLE_GRADIENT_FROM_RIGHT = 4,  // the colour at the right edge fading to clear
  LINE_STYLE_GRADIENT_FROM_LEFT = 5,   // the colour at the left edge fading to its own alpha 0
  LINE_STYLE_GRADIENT_FROM_CENTRE = 6,
};

class CLinePainter : public CViewController {
 public:
  // The view under `parent`; the view holds the painter's only reference.
  explicit CLinePainter(CViewNode *parent);
  VOID Draw(gfx::Canvas *canvas) override;

  INT32 style = LINE_STYLE_BAR;
  INT32 orientation = 0;  // 0 horizontal, 1 vertical
};
