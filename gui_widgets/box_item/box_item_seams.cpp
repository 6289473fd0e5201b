// Seam for CBoxItem (see box_item_seams.h).
#include "box_item_seams.h"

#include "canvas.h"
#include "paint.h"
#include "view_node.h"

VOID CBoxItem::Draw(gfx::Canvas *canvas) {
  if (canvas == nullptr || view == nullptr) return;
  gfx::Paint fill;
  fill.setColor(foreground != 0 ? foreground : 0xFFFFFFFF);
  canvas->drawRect(gfx::Rect::MakeWH(float(view->GetWidth()), float(view->GetHeight())), fill);
}
