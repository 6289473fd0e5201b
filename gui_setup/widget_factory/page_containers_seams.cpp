// Seam for the toolkit's containers (see page_containers_seams.h).
#include "page_containers_seams.h"

#include "gui_application.h"
#include "item_widget.h"
#include "pointer_listener.h"
#include "vertical_list_layout.h"
#include "view_node.h"

// Routes keys and focus through lists and page containers. Navigation codes take their own path: a
// list tries to move the focus along its axis, a page container asks gPageContainerKeyHook, and
// what they do not use goes to SendUp, while other codes go to CWidget. A page container also
// hands unused actions and its timer ticks to its callback.
BOOLEAN (*gPageContainerKeyHook)(CWidget *container, UINT32 code);

BOOLEAN IsNavigationEvent(UINT32 code) {
  switch (code) {
    case GUI_EVENT_PREVIOUS_LEFT:
    case GUI_EVENT_NEXT_RIGHT:
    case GUI_EVENT_PREVIOUS_UP:
    case GUI_EVENT_NEXT_DOWN:
    case GUI_EVENT_TAB:
    case GUI_EVENT_PAGE_UP:
    case GUI_EVENT_PAGE_DOWN:
    case GUI_EVENT_HOME:
    case GUI_EVENT_END: return TRUE;
    default: return FALSE;
  }
}

CListContainerSeam::CListContainerSeam(CViewNode *parent, INT32 axis) : CWidget(parent), orientation(axis) {
  if (contentView == nullptr) return;
  // The member goes on using this pointer after its own reference is released below, so it relies
  // on contentView keeping the layout.
  layout = new CVerticalListLayout();
  if (layout == nullptr) return;
  layout->SetOrientation(axis);
  contentView->SetLayoutManager(layout);
  layout->Release();  // the view holds the other reference
}

VOID CListContainerSeam::ApplyProperties(const GUI_PROPERTY *list) {
  // The base takes in the list first, because the spacing is read from extraInts afterwards; the
  // layout then runs again to apply it.
  CWidget::ApplyProperties(list);
  if (layout == nullptr || contentView == nullptr) return;
  layout->SetSpacing(extraInts[7]);  // property 347
  contentView->RunLayout();
}

VOID CListContainerSeam::HandleEvent(UINT32 code) {
  if (!IsNavigationEvent(code)) {
    CWidget::HandleEvent(code);
    return;
  }
  BOOLEAN vertical = orientation != 0;
  UINT32 mode = 0;
  // Tab means next on either axis. Arrows of the other axis leave mode at 0, so Right in a
  // vertical list goes straight to SendUp.
  if (code == GUI_EVENT_TAB || code == (vertical ? GUI_EVENT_NEXT_DOWN : GUI_EVENT_NEXT_RIGHT)) {
    mode = FOCUS_NAVIGATE_NEXT;
  } else if (code == (vertical ? GUI_EVENT_PREVIOUS_UP : GUI_EVENT_PREVIOUS_LEFT)) {
    mode = FOCUS_NAVIGATE_PREVIOUS;
  }
  CViewNode *target = nullptr;
  if (mode != 0) MoveFocus(mode, &target);
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (target != nullptr && app != nullptr) {
    app->SetFocusedView(target);
    return;
  }
  SendUp(code);
}

VOID CListContainerSeam::ShowChild(CViewNode *child) {
  if (orientation != 0 || child == nullptr || view == nullptr || contentView == nullptr) return;
  // The content view is drawn (and clips) over its own width: it must span
  // every child to show the far ones.
  INT64 extent = view->GetWidth();
  for (CViewNode *c = contentView->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (INT64(c->GetX()) + c->GetWidth() > extent) extent = INT64(c->GetX()) + c->GetWidth();
  }
  if (extent != contentView->GetWidth()) contentView->SetWidth(INT32(extent));
  // With a view 300 wide and the content at 0, a child at x 350 and 100 wide ends at 450, so the
  // shift becomes -150 and the child covers 200 to 300. Showing a child at x 0 next finds its
  // start at -150 and brings the shift back to 0.
  INT64 shift = contentView->GetX();
  INT64 start = shift + child->GetX(), end = start + child->GetWidth();
  if (end > view->GetWidth()) {
    shift -= end - view->GetWidth();
  } else if (start < 0) {
    shift -= start;
  } else {
    return;
  }
  contentView->SetX(INT32(shift));
  view->MarkDirty();
}

VOID CPageContainerSeam::HandleEvent(UINT32 code) {
  if (!IsNavigationEvent(code)) {
    CWidget::HandleEvent(code);
    return;
  }
  if (gPageContainerKeyHook != nullptr && gPageContainerKeyHook(this, code)) return;
  SendUp(code);
}

BOOLEAN CPageContainerSeam::HandleAction(UINT32 action) {
  if (CWidget::HandleAction(action)) return TRUE;
  UINT8 used = 0;
  // The byte stays 0 unless the callback sets it, so a callback that runs but ignores the key
  // still leaves the action unused.
  if (!ReportToCallback(this, action, &used, kReportUnfocusable)) return FALSE;
  return used != 0;
}

VOID CPageContainerSeam::OnTimer(UINT32) { (void)ReportToCallback(this, GUI_CALLBACK_TIMER, nullptr, kReportUnfocusable); }
