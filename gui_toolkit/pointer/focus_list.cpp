// The focus list: nodes in a doubly linked list, first to last in the
// order the views were added.
#include "focus_list.h"

#include "gui_application.h"
#include "screen_compositor.h"
#include "view_node.h"

FOCUS_NODE *CFocusList::Find(CViewNode *view) const {
  for (FOCUS_NODE *node = last; node != nullptr; node = node->prev) {
    if (node->view == view) return node;
  }
  return nullptr;
}

VOID CFocusList::AddView(CViewNode *view, BOOLEAN enabled) {
  if (FOCUS_NODE *node = Find(view)) {
    node->enabled = enabled ? 1 : 0;
    return;
  }
  FOCUS_NODE *node = new FOCUS_NODE();
  if (node == nullptr) return;
  node->enabled = enabled ? 1 : 0;
  node->view = view;
  node->prev = last;
  if (last != nullptr) {
    last->next = node;
  } else {
    first = node;
  }
  last = node;
  ++count;
}

VOID CFocusList::FocusFirst() {
  for (FOCUS_NODE *node = first; node != nullptr; node = node->next) {
    if (!node->enabled) continue;
    SetFocus(node->view);
    return;
  }
}

CViewNode *CFocusList::GetFocused() {
  if (focused != nullptr && focused->enabled) return focused->view;
  FocusFirst();
  return focused != nullptr && focused->enabled ? focused->view : nullptr;
}

VOID CFocusList::Focus(FOCUS_NODE *node) {
  if (focused != nullptr && focused->view != nullptr) focused->view->OnFocusLost();
  focused = node;
  if (node->view != nullptr) node->view->OnFocusGained();
}

VOID CFocusList::SetFocus(CViewNode *view) {
  if (view == nullptr) return;
  FOCUS_NODE *node = Find(view);
  if (node == nullptr || !node->enabled) return;
  Focus(node);
}

VOID CFocusList::Blur(CViewNode *view) {
  FOCUS_NODE *node = Find(view);
  if (node == nullptr || node != focused) return;
  if (view != nullptr) view->OnFocusLost();
  focused = nullptr;
}

VOID CFocusList::Clear() {
  if (focused != nullptr && focused->view != nullptr && (gGuiApplication == nullptr || !gGuiApplication->quit)) {
    focused->view->OnFocusLost();
  }
  for (FOCUS_NODE *node = first; node != nullptr;) {
    FOCUS_NODE *next = node->next;
    delete node;
    node = next;
  }
  first = last = focused = nullptr;
  count = 0;
}

// The focused view, or its successor when it passes keys through; then
// its ancestors in turn until one uses the action. Without a focus the
// page code's focus context gets it.
VOID CFocusList::HandleKey(UINT32 action) {
  if (focused == nullptr) {
    CViewNode *context = gScreenCompositor != nullptr ? gScreenCompositor->focusContext : nullptr;
    if (context != nullptr) context->HandleAction(action);
    return;
  }
  CViewNode *view = focused->view;
  CViewNode *receiver = view;
  if (view != nullptr && view->keyPassThrough && focused->next != nullptr) receiver = focused->next->view;
  if (receiver != nullptr && receiver->HandleAction(action)) return;
  for (CViewNode *v = view != nullptr ? view->parent : nullptr; v != nullptr; v = v->parent) {
    if (v->HandleAction(action)) return;
  }
}

VOID CFocusList::Navigate(UINT32 mode, CViewNode **out) {
  if (out == nullptr) return;
  FOCUS_NODE *node = nullptr;
  switch (mode) {
    case FOCUS_NAVIGATE_PREVIOUS:
      for (node = focused != nullptr ? focused->prev : nullptr; node != nullptr && !node->enabled;) node = node->prev;
      break;
    case FOCUS_NAVIGATE_NEXT:
      for (node = focused != nullptr ? focused->next : nullptr; node != nullptr && !node->enabled;) node = node->next;
      break;
    case FOCUS_NAVIGATE_FIRST:
      node = first;
      break;
    case FOCUS_NAVIGATE_LAST:
      node = last;
      break;
    case FOCUS_NAVIGATE_LAST_ENABLED:
      for (node = last; node != nullptr && !node->enabled;) node = node->prev;
      break;
    case FOCUS_NAVIGATE_FIRST_ENABLED:
      for (node = first; node != nullptr && !node->enabled;) node = node->next;
      break;
    case FOCUS_NAVIGATE_FOCUSED:
      node = focused;
      break;
    default:
      break;
  }
  if (node != nullptr) *out = node->view;
}

// The views must be one run of the list (in any order); they are linked
// again in the given order where the run was. Anything else changes
// nothing.
VOID CFocusList::ReorderViews(CViewNode **views, UINT32 n) {
  if (views == nullptr || n == 0 || n > kFocusRunLimit) return;
  FOCUS_NODE *nodes[kFocusRunLimit];
  for (UINT32 i = 0; i < n; ++i) {
    nodes[i] = Find(views[i]);
    if (nodes[i] == nullptr) return;
    for (UINT32 j = 0; j < i; ++j) {
      if (nodes[j] == nodes[i]) return;
    }
  }
  auto inRun = [&](const FOCUS_NODE *node) {
    for (UINT32 i = 0; i < n; ++i) {
      if (nodes[i] == node) return TRUE;
    }
    return FALSE;
  };
  FOCUS_NODE *start = nodes[0];
  while (start->prev != nullptr && inRun(start->prev)) start = start->prev;
  FOCUS_NODE *end = start;
  for (UINT32 i = 1; i < n; ++i) {
    end = end->next;
    if (end == nullptr || !inRun(end)) return;
  }
  FOCUS_NODE *before = start->prev, *after = end->next;
  for (UINT32 i = 0; i < n; ++i) {
    nodes[i]->prev = i == 0 ? before : nodes[i - 1];
    nodes[i]->next = i + 1 == n ? after : nodes[i + 1];
  }
  if (before != nullptr) {
    before->next = nodes[0];
  } else {
    first = nodes[0];
  }
  if (after != nullptr) {
    after->prev = nodes[n - 1];
  } else {
    last = nodes[n - 1];
  }
}

VOID CFocusList::InsertViewsAfter(CViewNode *view, CViewNode **views, UINT32 n) {
  if (views == nullptr || n == 0 || n > kFocusRunLimit) return;
  FOCUS_NODE *anchor = Find(view);
  if (anchor == nullptr) return;
  FOCUS_NODE *after = anchor->next;
  FOCUS_NODE *at = anchor;
  for (UINT32 i = 0; i < n; ++i) {
    FOCUS_NODE *node = new FOCUS_NODE();
    if (node == nullptr) break;
    node->enabled = 1;
    node->view = views[i];
    node->prev = at;
    at->next = node;
    at = node;
    ++count;
  }
  at->next = after;
  if (after != nullptr) {
    after->prev = at;
  } else {
    last = at;
  }
}

// The views must be the nodes right after the view's node, in order; their
// nodes leave the list. When the focus was on one of them it moves to the
// view (or is dropped when the view cannot take it), so that it never
// points at a freed node.
VOID CFocusList::MoveViewsBefore(CViewNode *view, CViewNode **views, UINT32 n) {
  if (views == nullptr || n == 0 || n > kFocusRunLimit) return;
  FOCUS_NODE *anchor = Find(view);
  if (anchor == nullptr || Find(views[n - 1]) == nullptr) return;
  FOCUS_NODE *node = anchor->next;
  for (UINT32 i = 0; i < n; ++i, node = node->next) {
    if (node == nullptr || node->view != views[i]) return;
  }
  FOCUS_NODE *after = node;
  CViewNode *lostFocus = nullptr;
  BOOLEAN focusLeaves = FALSE;
  for (node = anchor->next; node != after;) {
    FOCUS_NODE *next = node->next;
    if (node == focused) {
      focusLeaves = TRUE;
      lostFocus = node->view;
    }
    delete node;
    --count;
    node = next;
  }
  anchor->next = after;
  if (after != nullptr) {
    after->prev = anchor;
  } else {
    last = anchor;
  }
  if (!focusLeaves) return;
  focused = nullptr;
  if (lostFocus != nullptr) lostFocus->OnFocusLost();
  if (anchor->enabled) Focus(anchor);
}
