// The patterns every item widget shares (see item_widget.h).
#include "item_widget.h"

#include "view_node.h"

BOOLEAN ReportToCallback(CWidget *widget, UINT32 code, VOID *argument, UINT32 skip) {
  if (widget == nullptr || widget->callback == nullptr) return FALSE;
  VOID *context = widget->callbackContext;
  if ((skip & kReportAnyContext) == 0 && (context == nullptr || context == kNoItemContext)) return FALSE;
  if ((skip & kReportUnfocusable) == 0 && (widget->view == nullptr || !widget->view->GetFocusable())) return FALSE;
  UINT32 onFrame = code;
  widget->callback(context, &onFrame, argument);
  return TRUE;
}

BOOLEAN ItemInert(const CWidget *widget) {
  return widget->state == WIDGET_STATE_DISABLED || widget->state == WIDGET_STATE_HIDDEN;
}

VOID ItemPointerEnter(CWidget *widget, INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (ItemInert(widget) || widget->pointerOver) return;
  widget->CWidget::OnPointerEnter(x, y, flags, target);
  widget->pointerOver = 1;
  widget->UpdateLook();
}

VOID ItemPointerLeave(CWidget *widget, INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (ItemInert(widget)) return;
  widget->CWidget::OnPointerLeave(x, y, flags, target);
  widget->pointerOver = 0;
  widget->UpdateLook();
}

VOID ItemFocusIn(CWidget *widget) {
  widget->CWidget::OnFocusGained();
  widget->UpdateLook();
}

VOID ItemFocusOut(CWidget *widget) {
  widget->CWidget::OnFocusLost();
  widget->UpdateLook();
}
