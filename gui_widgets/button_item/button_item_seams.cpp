// Seam for CButtonItem (see button_item_seams.h).
#include "button_item_seams.h"

#include "post_input.h"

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
