/*
 * Builds a body view inside the content view and gives it the layout that arranges the tiles; the
 * body is kept at the content view's size. Properties feed the layout's margins and gaps. Key
 * actions move the focus along the focus list, and a pointer release first settles the dragged
 * tile, then rewrites the focus order from the tile order that results.
 */
#include "horizontal_scroll_container.h"

#include "gui_application.h"
#include "pointer_listener.h"
#include "post_input.h"
#include "screen_scale.h"
#include "view_node.h"

CHorizontalScrollContainer::CHorizontalScrollContainer(CViewNode *parent) : CWidget(parent) {
  if (contentView == nullptr) return;
  bodyView = new CViewNode(contentView);
  bodyLayout = new CHorizontalScrollLayout();
  if (bodyView == nullptr || bodyLayout == nullptr) {
    // The count starts at 1, so this drops the only reference. bodyView may still be set, which is
    // why the other methods test each pointer by itself.
    if (bodyLayout != nullptr) bodyLayout->Release();
    bodyLayout = nullptr;
    return;
  }
  bodyView->SetLayoutManager(bodyLayout);
  bodyLayout->Release();  // the body holds it
}

VOID CHorizontalScrollContainer::ApplyProperties(const GUI_PROPERTY *list) {
  CWidget::ApplyProperties(list);
  if (bodyLayout == nullptr) return;
  bodyLayout->SetMarginX(ScaleByX(extraInts[2]));
  bodyLayout->SetMarginY(ScaleByY(extraInts[3]));
  bodyLayout->SetGapX(ScaleByX(extraInts[4]));
  bodyLayout->SetGapY(ScaleByY(extraInts[5]));
  // The setters only store their values; tiles already in the body move only through this pass.
  bodyLayout->Layout(bodyView);
}

VOID CHorizontalScrollContainer::UpdateContentWidth() {
  CContentViewController::UpdateContentWidth();
  if (bodyView != nullptr && contentView != nullptr) bodyView->SetWidth(contentView->GetWidth());
}

VOID CHorizontalScrollContainer::UpdateContentHeight() {
  CContentViewController::UpdateContentHeight();
  if (bodyView != nullptr && contentView != nullptr) bodyView->SetHeight(contentView->GetHeight());
}

BOOLEAN CHorizontalScrollContainer::HandleAction(UINT32 action) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  UINT32 mode;
  switch (action) {
    case ENGINE_ACTION_LEFT:
    case ENGINE_ACTION_UP:
      mode = FOCUS_NAVIGATE_PREVIOUS;
      break;
    case ENGINE_ACTION_RIGHT:
    case ENGINE_ACTION_DOWN:
      mode = FOCUS_NAVIGATE_NEXT;
      break;
    case ENGINE_ACTION_END:
      mode = FOCUS_NAVIGATE_LAST_ENABLED;
      break;
    case ENGINE_ACTION_HOME:
      if (app != nullptr) app->FocusFirstView();
      return TRUE;
    default:
      return FALSE;
  }
  CViewNode *found = nullptr;
  MoveFocus(mode, &found);
  if (found == nullptr) return FALSE;
  if (app != nullptr) app->SetFocusedView(found);
  return TRUE;
}

VOID CHorizontalScrollContainer::OnPointerUp(INT32, INT32, UINT32, CViewNode *) {
  if (bodyLayout == nullptr) return;
  bodyLayout->Drop();
  // Has to follow Drop, which fills the order. An order left empty by a failed allocation changes
  // nothing.
  ReorderFocusByOrder(this, bodyLayout->order);
}

VOID ReorderFocusByOrder(CWidget *widget, const REORDER_ORDER &order) {
  CViewNode *focusable[kFocusRunLimit];
  UINT32 n = 0;
  for (UINT32 i = 0; i < order.count; ++i) {
    if (!order.views[i]->GetFocusable()) continue;
    // Exactly kFocusRunLimit views still go through; one more leaves the focus order untouched.
    if (n == kFocusRunLimit) return;  // more than one call may reorder
    focusable[n++] = order.views[i];
  }
  if (n != 0) widget->ReorderFocusViews(focusable, n);
}
