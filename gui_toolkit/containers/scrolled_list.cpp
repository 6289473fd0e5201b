#include "scrolled_list.h"

#include "gui_application.h"
#include "pointer_listener.h"
#include "view_node.h"

BOOLEAN MakeScrolledList(CViewNode *content, INT32 mode, CScrollBar **viewport, CViewNode **list) {
  *viewport = nullptr;
  *list = nullptr;
  if (content == nullptr) return FALSE;
  CScrollBar *bar = new CScrollBar(content, mode);
  if (bar == nullptr) return FALSE;
  if (bar->GetView() == nullptr) {
    bar->Release();  // no view holds the other reference
    bar->Release();
    return FALSE;
  }
  bar->Release();  // its view holds it
  *viewport = bar;
  *list = new CViewNode(bar->GetView());
  return *list != nullptr;
}

VOID FitScrolledList(CContentViewController *widget, CScrollBar *viewport, CViewNode *list, BOOLEAN horizontal) {
  CViewNode *content = widget->contentView;
  if (widget->GetView() == nullptr || content == nullptr) return;
  if (horizontal) {
    widget->CContentViewController::UpdateContentWidth();
    if (list != nullptr && !list->GetAutoWidth()) list->SetWidth(content->GetWidth());
    if (viewport != nullptr && viewport->GetView() != nullptr) viewport->GetView()->SetWidth(content->GetWidth());
  } else {
    widget->CContentViewController::UpdateContentHeight();
    if (list != nullptr && !list->GetAutoHeight()) list->SetHeight(content->GetHeight());
    if (viewport != nullptr && viewport->GetView() != nullptr) viewport->GetView()->SetHeight(content->GetHeight());
  }
}

VOID TakeFocusEvent(CViewNode *view, BOOLEAN updatePath) {
  view->SetActiveChild(gFocusedView);
  gFocusedView = view;
  view->PostEvent(GUI_EVENT_FOCUS_GAINED);
  if (updatePath) view->UpdateActivePath();
}

CViewNode *FocusOrderEnd(CWidget *widget, BOOLEAN last) {
  CViewNode *found = nullptr;
  widget->MoveFocus(last ? FOCUS_NAVIGATE_LAST_ENABLED : FOCUS_NAVIGATE_FIRST_ENABLED, &found);
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (found != nullptr && app != nullptr) app->SetFocusedView(found);
  return found;
}
