// Seam for CSetupItemRow (see setup_item_row_seams.h).
#include "setup_item_row_seams.h"

#include "view_node.h"

CSetupItemRow::CSetupItemRow(CViewNode *parent) : CWidget(parent) {}

VOID CSetupItemRow::HandleEvent(UINT32 code) {
  if (code == GUI_EVENT_FOCUS_GAINED || code == GUI_EVENT_FOCUS_LOST) {
    BOOLEAN gained = code == GUI_EVENT_FOCUS_GAINED;
    // The list above steps from this row to its siblings, so it must see
    // the row, not the child inside it, as the focused view.
    if (gained && view != nullptr) {
      view->SetActiveChild(gFocusedView);
      gFocusedView = view;
    }
    if (view != nullptr) view->SetBackgroundColor(gained ? helpIds[0] : background);
    UINT32 lost = GUI_CALLBACK_ROW_FOCUS;
    ReportToCallback(this, GUI_CALLBACK_ROW_FOCUS, gained ? nullptr : &lost, kReportAnyContext | kReportUnfocusable);
  }
  // The list the row is in moves the focus between rows.
  if (code >= GUI_EVENT_PREVIOUS_LEFT && code <= GUI_EVENT_END && code != GUI_EVENT_SHOW_FOCUSED) SendUp(code);
  CWidget::HandleEvent(code);
}
