// CPageContainer::HandleEvent: the navigation events of its children, by
// navigation mode (column navigation with or without wrap, or row
// navigation), and the focus bookkeeping.
#include "container_support.h"
#include "gui_application.h"
#include "page_container.h"
#include "scrolled_list.h"
#include "view_node.h"

namespace {

BOOLEAN TakesFocus(CViewNode *v) {
  return v->GetListener() != nullptr && v->GetFocusable() && v->GetVisible() && v->GetEnabled();
}

// The view that takes the focus within `v`'s subtree (v first, then its
// active child, then its children from the end the walk comes from), as
// one step of the view's own focus search; null when none does.
CViewNode *FocusableWithin(CViewNode *owner, CViewNode *v, BOOLEAN forwards) {
  if (!v->GetVisible()) return nullptr;
  if (TakesFocus(v)) return v;
  if (forwards) {
    if (CViewNode *found = owner->FindNextFocusable(v->GetActiveChild())) return found;
    return owner->FindNextFocusable(v->GetFirstChild());
  }
  if (CViewNode *found = owner->FindPrevFocusable(v->GetActiveChild())) return found;
  return owner->FindPrevFocusable(v->GetLastChild());
}

BOOLEAN IsUp(UINT32 code) { return code == GUI_EVENT_PREVIOUS_UP; }
BOOLEAN IsDown(UINT32 code) { return code == GUI_EVENT_NEXT_DOWN; }

}  // namespace

BOOLEAN CPageContainer::IgnoresEvents() {
  return view == nullptr || view == ContentRootView() || view->GetParent() == nullptr;
}

BOOLEAN CPageContainer::AtTopLevel() {
  CViewNode *enclosing = ::NearestListenerAncestor(view);
  return enclosing != nullptr && enclosing == ContentRootView();
}

// The active child may lie deeper than the own children (a widget between
// passed the focus event on unchanged): the walk starts from the own child
// that holds it.
BOOLEAN CPageContainer::FocusNextChild(BOOLEAN forwards, BOOLEAN wrap) {
  CViewNode *a = view != nullptr ? view->GetActiveChild() : nullptr;
  while (a != nullptr && a->GetParent() != view) a = a->GetParent();
  if (a == nullptr) return FALSE;
  UINT32 children = 0;
  for (CViewNode *c = view->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) ++children;
  CViewNode *c = forwards ? a->GetNextSibling() : a->GetPrevSibling();
  for (UINT32 seen = 0; seen < children; ++seen) {
    if (c == nullptr) {
      if (!wrap) return FALSE;
      c = forwards ? view->GetFirstChild() : view->GetLastChild();
    }
    if (CViewNode *found = FocusableWithin(view, c, forwards)) {
      CGuiApplication *app = CGuiApplication::GetInstance();
      if (app != nullptr) app->SetFocusedView(found);
      return TRUE;
    }
    c = forwards ? c->GetNextSibling() : c->GetPrevSibling();
  }
  return FALSE;
}

VOID CPageContainer::HandleEvent(UINT32 code) {
  if (IgnoresEvents()) return;
  BOOLEAN column = navigationMode >= 0 && navigationMode <= 6 && navigationMode != 2;
  if (navigationMode == kPageNavigationPassAll) {
    view->PostEvent(code);
  } else if (code == GUI_EVENT_FOCUS_GAINED) {
    TakeFocusEvent(view, column);
  } else if (code == GUI_EVENT_DROP_DOWN_CLOSED) {
    view->MarkDirty();
    view->PostEvent(code);
  } else if (column) {
    NavigateColumn(code);
  } else {
    NavigateRow(code);
  }
}

VOID CPageContainer::NavigateColumn(UINT32 code) {
  INT32 mode = navigationMode;
  switch (code) {
    case GUI_EVENT_PREVIOUS_UP:
    case GUI_EVENT_NEXT_DOWN:
    case GUI_EVENT_PREVIOUS_LEFT:
    case GUI_EVENT_NEXT_RIGHT: {
      if (view->GetActiveChild() == nullptr) return;
      BOOLEAN ignored = (IsUp(code) && (mode == 3 || mode == 6)) || (IsDown(code) && (mode == 4 || mode == 6));
      BOOLEAN passed = (IsUp(code) && (mode == 4 || mode == 5)) || (IsDown(code) && (mode == 3 || mode == 5));
      if (ignored) return;
      if (passed) {
        view->PostEvent(code);
        return;
      }
      BOOLEAN forwards = code == GUI_EVENT_NEXT_DOWN || code == GUI_EVENT_NEXT_RIGHT;
      BOOLEAN wrap = (mode != 1 && mode != 6) || AtTopLevel();
      if (!FocusNextChild(forwards, wrap) && mode != 6) view->PostEvent(code);
      return;
    }
    case GUI_EVENT_TAB:
      if (view->GetActiveChild() != nullptr) view->PostEvent(code);
      return;
    default:
      return;
  }
}

VOID CPageContainer::NavigateRow(UINT32 code) {
  switch (code) {
    case GUI_EVENT_PREVIOUS_LEFT:
    case GUI_EVENT_NEXT_RIGHT:
      if (view->GetActiveChild() == nullptr) return;
      if (!FocusNextChild(code == GUI_EVENT_NEXT_RIGHT, FALSE)) view->PostEvent(code);
      return;
    case GUI_EVENT_TAB:
      if (view->GetActiveChild() != nullptr) FocusNextChild(TRUE, TRUE);
      return;
    default:
      return;
  }
}
