/*
 * Answers questions about the view tree by following parent links and asking a view's listener,
 * and defines the tags that tell container classes apart. A null view gives FALSE or null, so the
 * result of one lookup can go straight into the next. The upward walks end only on a match or a
 * null parent.
 */
#include "container_support.h"

#include "root_controller.h"
#include "view_node.h"
#include "widget.h"

// Matching goes by address, so a copy holding the same text counts as a different type.
const CONTAINER_TYPE_NAME kTreeNodeContainerType = {"CTreeNodeContainer"};
const CONTAINER_TYPE_NAME kVerticalListContainerType = {"CVerticalListContainer"};
const CONTAINER_TYPE_NAME kPageContainerType = {"CPageContainer"};
const CONTAINER_TYPE_NAME kBraxSetupPageContainerType = {"CBraxSetupPageContainer"};
const CONTAINER_TYPE_NAME kHorizontalListContainerType = {"CHorizontalListContainer"};

BOOLEAN ViewIsKindOf(CViewNode *view, const CONTAINER_TYPE_NAME *type) {
  if (view == nullptr) return FALSE;
  CViewController *listener = view->GetListener();
  return listener != nullptr && listener->IsKindOf(type);
}

CWidget *WidgetOfView(CViewNode *view) {
  CViewController *listener = view != nullptr ? view->GetListener() : nullptr;
  return listener != nullptr ? listener->AsWidget() : nullptr;
}

CViewNode *NearestListenerAncestor(CViewNode *view) {
  for (CViewNode *v = view != nullptr ? view->GetParent() : nullptr; v != nullptr; v = v->GetParent()) {
    if (v->GetListener() != nullptr) return v;
  }
  return nullptr;
}

BOOLEAN LiesInside(CViewNode *view, CViewNode *ancestor) {
  if (ancestor == nullptr) return FALSE;
  // Starting at the parent means a view does not lie inside itself.
  for (CViewNode *v = view != nullptr ? view->GetParent() : nullptr; v != nullptr; v = v->GetParent()) {
    if (v == ancestor) return TRUE;
  }
  return FALSE;
}

CViewNode *ContentRootView() { return gRootController != nullptr ? gRootController->view : nullptr; }

const GUI_PROPERTY *FindProperty(const GUI_PROPERTY *list, INT32 id) {
  for (const GUI_PROPERTY *p = list; p != nullptr; p = p->next) {
    if (p->id == id) return p;
  }
  return nullptr;
}
