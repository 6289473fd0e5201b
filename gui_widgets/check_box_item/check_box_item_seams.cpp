// Seam for CCheckBoxItem (see check_box_item_seams.h).
#include "check_box_item_seams.h"

#include "post_input.h"

VOID CCheckBoxItem::SetValue(VOID *buffer, UINTN size) {
  CWidget::SetValue(buffer, size);
  if (value == nullptr) return;
  checked = *static_cast<const UINT8 *>(value) != 0 ? 1 : 0;
  ShowText(checked ? u"On" : u"Off");
}

VOID CCheckBoxItem::Toggle() {
  checked = checked ? 0 : 1;
  ShowText(checked ? u"On" : u"Off");
  UINT32 state = checked;
  ReportToCallback(this, GUI_CALLBACK_ACTIVATE, &state, kReportAnyContext);
}

BOOLEAN CCheckBoxItem::HandleAction(UINT32 action) {
  if (action != ENGINE_ACTION_SELECT && action != ENGINE_ACTION_SPACE) return CWidget::HandleAction(action);
  if (ItemInert(this)) return FALSE;
  Toggle();
  return TRUE;
}

VOID CCheckBoxItem::OnClick(INT32, INT32, UINT32, CViewNode *) {
  if (ItemInert(this)) return;
  Toggle();
}
