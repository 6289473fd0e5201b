/*
 * Draws a separator into its own view, which the constructor creates under the parent and listens
 * to. Draw reads the view's size and foreground colour afresh on each call and picks the shape
 * from style and orientation, so a change to either field takes effect at the next Draw.
 */
#include "line_painter.h"

#include "canvas.h"
#include "shader.h"
#include "view_node.h"

CLinePainter::CLinePainter(CViewNode *parent) {
  CViewNode *v = new CViewNode(parent);
  if (v == nullptr) return;
  v->SetListener(this);
  if (parent != nullptr) parent->OnChildAdded(v);
  v->SetCacheContent(1);
  // Must follow SetListener: this gives up the construction reference, and the view's must be held
  // by then.
  Release();
}

namespace {

// A stroke is centred on its line, so a line through the middle as thick as the view covers it
// all: at 200 by 4, a horizontal stroke of 4 at y 2 fills rows 0 to 4.
VOID DrawBar(gfx::Canvas *canvas, gfx::Paint *paint, float w, float h, BOOLEAN vertical) {
  if (vertical) {
    if (w >= 0) paint->setStrokeWidth(w);
    canvas->drawLine(w / 2, 0, w / 2, h, *paint);
  } else {
    if (h >= 0) paint->setStrokeWidth(h);
    canvas->drawLine(0, h / 2, w, h / 2, *paint);
  }
}

}  // namespace

VOID CLinePainter::Draw(gfx::Canvas *canvas) {
  if (canvas == nullptr || view == nullptr) return;
  float w = float(view->GetWidth()), h = float(view->GetHeight());
  UINT32 color = view->GetForegroundColor();
  gfx::Paint paint;
  paint.setColor(color);
  BOOLEAN vertical = orientation == 1;
  switch (style) {
    case LINE_STYLE_EDGE:
      if (vertical) {
        canvas->drawLine(w - 1, 0, w - 1, h, paint);
      } else {
        canvas->drawLine(0, h - 1, w, h - 1, paint);
      }
      return;
    case LINE_STYLE_BAR:
      DrawBar(canvas, &paint, w, h, vertical);
      return;
    case LINE_STYLE_GRADIENT_FROM_RIGHT:
    case LINE_STYLE_GRADIENT_FROM_LEFT:
    case LINE_STYLE_GRADIENT_FROM_CENTRE: {
      gfx::Point centre = style == LINE_STYLE_GRADIENT_FROM_RIGHT  ? gfx::Point{w, h / 2}
                          : style == LINE_STYLE_GRADIENT_FROM_LEFT ? gfx::Point{0, h / 2}
                                                                   : gfx::Point{w / 2, h / 2};
      // From an edge the fade spans the full width, from the centre half of it: 200 wide gives 200
      // or 100. At width 0 no shader is set.
      float radius = style == LINE_STYLE_GRADIENT_FROM_CENTRE ? w / 2 : w;
      UINT32 outer = style == LINE_STYLE_GRADIENT_FROM_LEFT ? (color & 0x00FFFFFF) : 0x00000000;
      if (radius > 0) {
        gfx::RadialGradient *shader = gfx::RadialGradient::Create(centre, radius, color, outer);
        paint.setShader(shader);
        if (shader != nullptr) shader->unref();  // the paint holds it
      }
      DrawBar(canvas, &paint, w, h, vertical);
      return;
    }
    default:
      return;  // styles 2, 3 and above 6 draw nothing
  }
}
