// CTreeNodeContainer: the order of the rows that are seen, the keys that
// move along it, and the events of the node.
#include "container_support.h"
#include "deferred_call.h"
#include "gui_application.h"
#include "post_input.h"
#include "scrolled_list.h"
#include "tree_node_container.h"
#include "vertical_list_container.h"
#include "view_node.h"

CTreeNodeContainer *CTreeNodeContainer::NodeOf(CViewNode *row) {
  if (!ViewIsKindOf(row, &kTreeNodeContainerType)) return nullptr;
  return static_cast<CTreeNodeContainer *>(row->GetListener()->AsWidget());
}

BOOLEAN CTreeNodeContainer::Qualifies(CViewNode *row) {
  if (row == nullptr || row->GetHeight() == 0) return FALSE;
  CTreeNodeContainer *node = NodeOf(row);
  return node != nullptr && !node->suppressed;
}

CViewNode *CTreeNodeContainer::ScanNext(CViewNode *start) {
  for (CViewNode *v = start; v != nullptr; v = v->GetNextSibling()) {
    if (Qualifies(v)) return v;
  }
  return nullptr;
}

// The layout lists the rows announced to it and drops those taken out, so
// its count is the live rows'.
UINT32 CTreeNodeContainer::ChildRows() const {
  if (bodyLayout == nullptr) return 0;
  UINT32 live = bodyLayout->items.count;
  return bodyLayout->childCount >= 0 && UINT32(bodyLayout->childCount) < live ? UINT32(bodyLayout->childCount) : live;
}

CViewNode *CTreeNodeContainer::ChildRow(UINT32 index) const {
  return index < ChildRows() ? bodyLayout->items.Item(index) : nullptr;
}

CTreeNodeContainer *CTreeNodeContainer::FindTreeAncestor() {
  for (CViewNode *v = view != nullptr ? view->GetParent() : nullptr; v != nullptr; v = v->GetParent()) {
    if (CTreeNodeContainer *node = NodeOf(v)) return node;
  }
  return nullptr;
}

CVerticalListContainer *CTreeNodeContainer::FindListAncestor() {
  for (CViewNode *v = view != nullptr ? view->GetParent() : nullptr; v != nullptr; v = v->GetParent()) {
    if (ViewIsKindOf(v, &kVerticalListContainerType))
      return static_cast<CVerticalListContainer *>(v->GetListener()->AsWidget());
  }
  return nullptr;
}

CViewNode *CTreeNodeContainer::FindPreviousRow(BOOLEAN fromSelf) {
  if (view == nullptr) return nullptr;
  for (CViewNode *c = fromSelf ? view : view->GetPrevSibling(); c != nullptr; c = c->GetPrevSibling()) {
    if (!Qualifies(c)) continue;
    CTreeNodeContainer *node = NodeOf(c);
    UINT32 rows = node->ChildRows();
    if (node->expanded && node->expandable && rows > 0) {
      CTreeNodeContainer *last = NodeOf(node->ChildRow(rows - 1));
      CViewNode *deeper = last != nullptr ? last->FindPreviousRow(TRUE) : nullptr;
      return deeper != nullptr ? deeper : c;
    }
    return c;
  }
  CTreeNodeContainer *ancestor = FindTreeAncestor();
  return ancestor != nullptr ? ancestor->view : nullptr;
}

CViewNode *CTreeNodeContainer::FindNextRow(BOOLEAN fromSelf) {
  if (view == nullptr) return nullptr;
  CViewNode *found = nullptr;
  if (!fromSelf && !suppressed && expanded && expandable && ChildRows() > 0) found = ScanNext(ChildRow(0));
  if (found == nullptr) found = ScanNext(view->GetNextSibling());
  if (found != nullptr) return found;
  CTreeNodeContainer *ancestor = FindTreeAncestor();
  return ancestor != nullptr ? ancestor->FindNextRow(TRUE) : nullptr;
}

namespace {

VOID FocusView(CViewNode *v) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app != nullptr && v != nullptr) app->SetFocusedView(v);
}

}  // namespace

// Page Up and Page Down: rows are focused one after another (each focus
// scrolls the list, its deferred moves run before the list's place is read
// again) until the list has moved by a page or by what is left. The walk
// goes strictly along the rows, so it ends at the first or last row at the
// latest.
BOOLEAN CTreeNodeContainer::WalkPage(BOOLEAN down) {
  CVerticalListContainer *list = FindListAncestor();
  if (list == nullptr || list->listView == nullptr || list->contentView == nullptr) return TRUE;
  CViewNode *l = list->listView, *v = list->contentView;
  INT64 step;
  if (down) {
    INT64 rest = INT64(l->GetHeight()) + l->GetY() - v->GetHeight();
    if (rest < 1) return TRUE;
    step = v->GetHeight() < rest ? v->GetHeight() : rest;
  } else {
    INT64 offset = -INT64(l->GetY());
    if (offset == 0) return TRUE;
    step = offset < v->GetHeight() ? offset : v->GetHeight();
    if (step == 0) return TRUE;
  }
  INT64 y0 = l->GetY();
  CTreeNodeContainer *current = this;
  while (down ? l->GetY() > y0 - step : l->GetY() < y0 + step) {
    CViewNode *row = down ? current->FindNextRow(FALSE) : current->FindPreviousRow(FALSE);
    if (row == nullptr) break;
    FocusView(row);
    current = NodeOf(row);
    if (current == nullptr) break;
    CDeferredCallQueue::GetInstance()->RunPending();
  }
  return TRUE;
}

BOOLEAN CTreeNodeContainer::HandleAction(UINT32 action) {
  switch (action) {
    case ENGINE_ACTION_LEFT:
      if (!expandable) return CWidget::HandleAction(action);
      Collapse();
      return TRUE;
    case ENGINE_ACTION_RIGHT:
      if (!expandable) return CWidget::HandleAction(action);
      Expand();
      return TRUE;
    case ENGINE_ACTION_UP:
      FocusView(FindPreviousRow(FALSE));
      return TRUE;
    case ENGINE_ACTION_DOWN:
      FocusView(FindNextRow(FALSE));
      return TRUE;
    case ENGINE_ACTION_PAGE_UP:
      return WalkPage(FALSE);
    case ENGINE_ACTION_PAGE_DOWN:
      return WalkPage(TRUE);
    case ENGINE_ACTION_NEXT:
      if (view != nullptr) view->PostEvent(GUI_EVENT_TAB);
      return TRUE;
    case ENGINE_ACTION_SELECT:
      if (callback != nullptr) Activate();
      return TRUE;
    default:
      return FALSE;
  }
}

// Collapse and expand requests come to every node of a page; a node
// outside any list has no list to keep its row in view and takes none.
VOID CTreeNodeContainer::HandleEvent(UINT32 code) {
  if (view == nullptr) return;
  switch (code) {
    case GUI_EVENT_CHILDREN_CHANGED: {
      CViewNode *parent = view->GetParent();
      if (parent == nullptr || parent->GetLayoutManager() == nullptr) return;
      parent->GetLayoutManager()->LinkChildren(parent);
      for (CViewNode *v = parent; v != nullptr; v = v->GetParent()) {
        if (v->GetListener() == nullptr) continue;
        v->SendEvent(code);
        break;
      }
      return;
    }
    case GUI_EVENT_PREVIOUS_UP:
      HandleAction(ENGINE_ACTION_UP);
      return;
    case GUI_EVENT_NEXT_DOWN:
      HandleAction(ENGINE_ACTION_DOWN);
      return;
    case GUI_EVENT_SHOW_FOCUSED:
    case GUI_EVENT_TAB:
      view->PostEvent(code);
      return;
    case GUI_EVENT_COLLAPSE_ALL:
    case GUI_EVENT_EXPAND_ALL: {
      CVerticalListContainer *list = FindListAncestor();
      if (list == nullptr || list->listView == nullptr) return;
      CViewNode *first = list->listView->GetFirstChild();
      while (first != nullptr && !first->GetVisible()) first = first->GetNextSibling();
      if (first == view) view->OnFocusGained();
      if (code == GUI_EVENT_COLLAPSE_ALL) {
        Collapse();
      } else {
        Expand();
      }
      view->MarkDirty();
      return;
    }
    case GUI_EVENT_FOCUS_GAINED: {
      for (UINT32 i = 0; i < ChildRows(); ++i) {
        if (ChildRow(i) == gFocusedView) bodyLayout->focusedItem = INT32(i);
      }
      TakeFocusEvent(view, FALSE);
      return;
    }
    default:
      return;
  }
}
