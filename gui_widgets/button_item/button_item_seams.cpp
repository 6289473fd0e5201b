// Seam for CButtonItem (see button_item_seams.h).
#include "button_item_seams.h"

#include "post_input.h"
#include "text_label.h"
#include "view_node.h"

BOOLEAN CButtonItem::HandleAction(UINT32 action) {
  if (action != ENGINE_ACTION_SELECT) return CWidget::HandleAction(action);
  if (ItemInert(this)) return FALSE;
  return ReportToCallback(this, GUI_CALLBACK_ACTIVATE, nullptr);
}

VOID CButtonItem::OnClick(INT32, INT32, UINT32, CViewNode *) {
  if (ItemInert(this)) return;
  UpdateLook();
  ReportToCallback(this, GUI_CALLBACK_ACTIVATE, nullptr);
}

VOID CButtonItem::RefreshActivePathFlag() {
  CWidget::RefreshActivePathFlag();
  UpdateLook();
}

VOID CButtonItem::UpdateLook() {
  CLabelItem::UpdateLook();
  if (!onActivePath || CurrentLook() != WIDGET_LOOK_NORMAL || view == nullptr) return;
  if (helpIds[0] != 0) {
    UINT32 back = (helpIds[0] & 0x00FFFFFF) | 0x14000000;
    if (back != view->GetBackgroundColor()) view->SetBackgroundColor(back);
  }
  CViewNode *label = textLabel != nullptr ? textLabel->GetView() : nullptr;
  if (extraColor != 0 && label != nullptr && label->GetForegroundColor() != extraColor) {
    label->SetForegroundColor(extraColor);
  }
}
