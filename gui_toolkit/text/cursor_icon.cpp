/*
 * Creates a 32 by 32 view that shows the arrow image and has this controller as its listener.
 */
#include "cursor_icon.h"

#include "gui_codes.h"
#include "view_node.h"

CCursorIcon::CCursorIcon(CViewNode *parent) {
  CViewNode *v = new CViewNode(parent);
  if (v == nullptr) return;
  v->SetListener(this);
  if (parent != nullptr) parent->OnChildAdded(v);
  v->SetWidth(32);
  v->SetHeight(32);
  v->SetImage(&WIDGET_IMAGE_PACKAGE_GUID, kCursorArrowImage);
  v->SetHasImage(1);
}
