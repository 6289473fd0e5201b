/*
 * Builds the pair of scroll bar and list view that list containers share, keeps its size equal to
 * the content view's, and moves the focus to either end of such a list. MakeScrolledList comes
 * first, and its two results are handed back to FitScrolledList when the widget's size changes.
 * FocusListEnd lets FocusOrderEnd move the focus before it measures anything, so the End scroll
 * works from the newly focused view.
 */
#include "scrolled_list.h"

#include "gui_application.h"
#include "pointer_listener.h"
#include "view_node.h"

BOOLEAN MakeScrolledList(CViewNode *content, INT32 mode, CScrollBar **viewport, CViewNode **list) {
  *viewport = nullptr;
  *list = nullptr;
  if (content == nullptr) return FALSE;
  // A new bar carries two references, one for its view and one for the caller. That is why the
  // failure path releases twice and the normal path once.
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
    // The qualified call runs the base version even when the widget overrides it. An override may
    // itself call this function, as the vertical list's does, and a virtual call would then
    // recurse without end.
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
  // The old gFocusedView has to be read before it is overwritten, since it is the descendant that
  // reported the focus.
  view->SetActiveChild(gFocusedView);
  gFocusedView = view;
  view->PostEvent(GUI_EVENT_FOCUS_GAINED);
  if (updatePath) view->UpdateActivePath();
}

namespace {

INT64 StartOn(CViewNode *v, BOOLEAN horizontal) { return horizontal ? v->GetAbsoluteX() : v->GetAbsoluteY(); }
INT64 EndOn(CViewNode *v, BOOLEAN horizontal) {
  return StartOn(v, horizontal) + (horizontal ? v->GetWidth() : v->GetHeight());
}

// The walk starts at the parent, so a view does not count as inside itself.
BOOLEAN IsInside(CViewNode *view, CViewNode *ancestor) {
  for (CViewNode *v = view->GetParent(); v != nullptr; v = v->GetParent()) {
    if (v == ancestor) return TRUE;
  }
  return FALSE;
}

}  // namespace

BOOLEAN FocusListEnd(CWidget *widget, CViewNode *list, BOOLEAN last, INT32 axis, INT32 margin) {
  CViewNode *focused = FocusOrderEnd(widget, last);
  if (focused == nullptr) return FALSE;
  CViewNode *content = widget->contentView;
  if (list == nullptr || content == nullptr || (axis != kScrollAxisVertical && axis != kScrollAxisHorizontal))
    return TRUE;
  BOOLEAN horizontal = axis == kScrollAxisHorizontal;
  CViewNode *first = list->GetFirstChild();
  // Home tests the list's first child and not the focused view, so rows ahead of the first one
  // that can take the focus are shown as well.
  if (!last && first != nullptr && StartOn(first, horizontal) < StartOn(content, horizontal))
    widget->AnimateScrollToChild(list, first, content, margin, axis, kScrollAlignStart);
  // The focus order covers the whole widget, so its last view may lie outside the list. With
  // content from 100 to 300, a list row from 290 to 320 ends 20 too low and is scrolled.
  if (last && IsInside(focused, list) && EndOn(focused, horizontal) > EndOn(content, horizontal))
    widget->AnimateScrollToChild(list, focused, content, margin, axis, kScrollAlignEnd);
  return TRUE;
}

CViewNode *FocusOrderEnd(CWidget *widget, BOOLEAN last) {
  CViewNode *found = nullptr;
  widget->MoveFocus(last ? FOCUS_NAVIGATE_LAST_ENABLED : FOCUS_NAVIGATE_FIRST_ENABLED, &found);
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (found != nullptr && app != nullptr) app->SetFocusedView(found);
  return found;
}
