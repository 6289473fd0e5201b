// What a view does with input: hit testing, the operations it forwards to
// its listener (bubbling some to its parent), events, focus search and
// the active path.
#include "view_controller.h"
#include "view_node.h"

// Walks the children from last to first and goes down before it answers, so the deepest hit in the
// latest sibling wins. An invisible view hides its whole subtree. The view returns itself without
// looking at its own hitTarget: that test belongs to the parent's loop, so the view a search
// starts from can come back even when filtered.
CViewNode *CViewNode::HitTest(INT32 px, INT32 py, BOOLEAN filtered) {
  if (!visible) return nullptr;
  // Children of a view that does not clip may lie outside it, so they are searched even when the
  // point misses the view itself.
  if (!clipChildren || ContainsPoint(px, py)) {
    for (CViewNode *child = lastChild; child != nullptr; child = child->prevSibling) {
      CViewNode *hit = child->HitTest(px, py, filtered);
      if (hit == nullptr) continue;
      // A filtered hit without hitTarget is dropped and the earlier siblings are tried. For a
      // plain label inside a hit-target button, the label is rejected and the button answers for
      // the point.
      if (!filtered || hit->hitTarget) return hit;
    }
  }
  return ContainsPoint(px, py) ? this : nullptr;
}

BOOLEAN CViewNode::ListenerBounds(gfx::Rect *bounds) {
  return listener != nullptr ? listener->QueryBounds(bounds) : FALSE;
}

gfx::Canvas *CViewNode::ListenerCacheCanvas() { return listener != nullptr ? listener->QueryCacheCanvas() : nullptr; }

VOID *CViewNode::ListenerCachePixels() { return listener != nullptr ? listener->QueryCachePixels() : nullptr; }

BOOLEAN CViewNode::ListenerContainsPoint(INT32 px, INT32 py) {
  return listener != nullptr ? listener->QueryContainsPoint(px, py) : FALSE;
}

VOID CViewNode::OnFocusGained() {
  if (listener != nullptr) listener->OnFocusGained();
}

VOID CViewNode::OnFocusLost() {
  if (listener != nullptr) listener->OnFocusLost();
}

BOOLEAN CViewNode::HandleAction(UINT32 action) { return listener != nullptr ? listener->HandleAction(action) : FALSE; }

VOID CViewNode::OnTimer(UINT32 parameter) {
  if (listener != nullptr) listener->OnTimer(parameter);
}

namespace {

// A call through a member pointer still dispatches virtually, so an override such as
// CContentViewController::OnPointerDown is the one that runs.
typedef VOID (CViewController::*ListenerPointerOp)(INT32, INT32, UINT32, CViewNode *);
typedef VOID (CViewNodeBase::*ViewPointerOp)(INT32, INT32, UINT32, CViewNode *);

// The listener's operation; without a listener, the parent's (when
// `bubble`), else nothing.
VOID Forward(CViewNode *view, ListenerPointerOp op, ViewPointerOp parentOp, INT32 px, INT32 py, UINT32 flags,
             CViewNode *target) {
  // Either the listener or the parent gets the call, never both, and the coordinates and target
  // pass on unchanged. A null parentOp is what keeps an operation from bubbling.
  if (view->listener != nullptr) {
    (view->listener->*op)(px, py, flags, target);
  } else if (parentOp != nullptr && view->parent != nullptr) {
    (view->parent->*parentOp)(px, py, flags, target);
  }
}

}  // namespace

VOID CViewNode::OnPointerAux(INT32 px, INT32 py, UINT32 flags, CViewNode *target) {
  Forward(this, &CViewController::OnPointerAux, nullptr, px, py, flags, target);
}

// Press and release both bubble, so the ancestor that starts a drag on the press also gets the
// release that ends it.
VOID CViewNode::OnPointerDown(INT32 px, INT32 py, UINT32 flags, CViewNode *target) {
  Forward(this, &CViewController::OnPointerDown, &CViewNodeBase::OnPointerDown, px, py, flags, target);
}

VOID CViewNode::OnPointerUp(INT32 px, INT32 py, UINT32 flags, CViewNode *target) {
  Forward(this, &CViewController::OnPointerUp, &CViewNodeBase::OnPointerUp, px, py, flags, target);
}

// Does not bubble: on a view without a listener the click is dropped.
VOID CViewNode::OnClick(INT32 px, INT32 py, UINT32 flags, CViewNode *target) {
  Forward(this, &CViewController::OnClick, nullptr, px, py, flags, target);
}

VOID CViewNode::OnPointerUpElsewhere(INT32 px, INT32 py, UINT32 flags, CViewNode *target) {
  Forward(this, &CViewController::OnPointerUpElsewhere, &CViewNodeBase::OnPointerUpElsewhere, px, py, flags, target);
}

VOID CViewNode::OnOtherButton(INT32 px, INT32 py, UINT32 flags, CViewNode *target) {
  Forward(this, &CViewController::OnOtherButton, nullptr, px, py, flags, target);
}

VOID CViewNode::OnDrag(INT32 px, INT32 py, UINT32 flags, CViewNode *target) {
  Forward(this, &CViewController::OnDrag, nullptr, px, py, flags, target);
}

VOID CViewNode::OnPointerEnter(INT32 px, INT32 py, UINT32 flags, CViewNode *target) {
  Forward(this, &CViewController::OnPointerEnter, &CViewNodeBase::OnPointerEnter, px, py, flags, target);
}

VOID CViewNode::OnPointerLeave(INT32 px, INT32 py, UINT32 flags, CViewNode *target) {
  Forward(this, &CViewController::OnPointerLeave, &CViewNodeBase::OnPointerLeave, px, py, flags, target);
}

VOID CViewNode::SendEvent(UINT32 code) {
  if (listener != nullptr) listener->HandleEvent(code);
}

// Reaches this view before its children, in list order. The next sibling is read after the child's
// handlers return, so a handler must not delete that child.
VOID CViewNode::BroadcastEvent(UINT32 code) {
  SendEvent(code);
  for (CViewNode *child = firstChild; child != nullptr; child = child->nextSibling) child->BroadcastEvent(code);
}

// Starts at the parent, so the view's own listener is not told, and ends at the first ancestor
// with a listener whether or not it acts on the code.
VOID CViewNode::PostEvent(UINT32 code) {
  for (CViewNode *v = parent; v != nullptr; v = v->parent) {
    if (v->listener == nullptr) continue;
    v->SendEvent(code);
    return;
  }
}

namespace {

BOOLEAN TakesFocus(const CViewNode *v) { return v->listener != nullptr && v->focusable && v->visible && v->enabled; }

}  // namespace

// Tests a view before its descendants and includes `start` itself, but does not climb to the
// parent of `start`. Only invisibility prunes a branch; a disabled view's children are still
// searched.
CViewNode *CViewNode::FindNextFocusable(CViewNode *start) {
  for (CViewNode *v = start; v != nullptr; v = v->nextSibling) {
    if (!v->visible) continue;
    if (TakesFocus(v)) return v;
    // The active child gets the first chance. With children A, B, C and B active, this looks at B
    // and C, and the next line then covers A, B and C.
    if (CViewNode *found = FindNextFocusable(v->activeChild)) return found;
    if (CViewNode *found = FindNextFocusable(v->firstChild)) return found;
  }
  return nullptr;
}

// Mirrors FindNextFocusable with last children and previous siblings, yet a parent is still tested
// before its children, so the order is not an exact reverse.
CViewNode *CViewNode::FindPrevFocusable(CViewNode *start) {
  for (CViewNode *v = start; v != nullptr; v = v->prevSibling) {
    if (!v->visible) continue;
    if (TakesFocus(v)) return v;
    if (CViewNode *found = FindPrevFocusable(v->activeChild)) return found;
    if (CViewNode *found = FindPrevFocusable(v->lastChild)) return found;
  }
  return nullptr;
}

VOID CViewNode::UpdateActivePath() {
  if (!trackActivePath) return;
  if (markedView != nullptr) {
    // The old mark is cleared before the listener is called, because CWidget's listener method
    // reads the flag back from the view.
    markedView->onActivePath = 0;
    if (markedView->listener != nullptr) markedView->listener->RefreshActivePathFlag();
    markedView = nullptr;
  }
  CViewNode *end = nullptr;
  for (CViewNode *v = activeChild; v != nullptr; v = v->activeChild) end = v;
  // Without an active child nothing is marked; the view itself is not taken as the end of its own
  // path.
  if (end == nullptr) return;
  markedView = end;
  end->onActivePath = 1;
  if (end->listener != nullptr) end->listener->RefreshActivePathFlag();
}
