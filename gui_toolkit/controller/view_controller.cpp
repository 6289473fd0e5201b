// The base controller: reference counts and the default pointer handlers,
// which hand the event to the view's parent.
#include "view_controller.h"

#include "view_node.h"

VOID CViewController::Release() {
  if (--refCount == 0) delete this;
}

// Attaching stores the view; detaching (null while a view is attached)
// drops the view's reference. The view pointer stays for the destructor
// that the drop may run; a controller that survives the drop forgets it,
// so that a second detach finds no view and drops nothing.
VOID CViewController::SetView(CViewNode *newView) {
  if (view == nullptr || newView != nullptr) {
    view = newView;
    return;
  }
  if (--refCount == 0) {
    delete this;
    return;
  }
  view = nullptr;
}

namespace {

typedef VOID (CViewNodeBase::*ViewPointerOp)(INT32, INT32, UINT32, CViewNode *);

// The same operation on the view's parent, if there is one.
VOID PassToParent(CViewNode *view, ViewPointerOp op, INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  CViewNode *parent = view != nullptr ? view->GetParent() : nullptr;
  if (parent != nullptr) (parent->*op)(x, y, flags, target);
}

}  // namespace

VOID CViewController::OnPointerAux(INT32, INT32, UINT32, CViewNode *) {}

VOID CViewController::OnPointerDown(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  PassToParent(view, &CViewNodeBase::OnPointerDown, x, y, flags, target);
}

VOID CViewController::OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  PassToParent(view, &CViewNodeBase::OnPointerUp, x, y, flags, target);
}

VOID CViewController::OnPointerUpElsewhere(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  PassToParent(view, &CViewNodeBase::OnPointerUpElsewhere, x, y, flags, target);
}

VOID CViewController::OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  PassToParent(view, &CViewNodeBase::OnClick, x, y, flags, target);
}

VOID CViewController::OnOtherButton(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  PassToParent(view, &CViewNodeBase::OnOtherButton, x, y, flags, target);
}

VOID CViewController::OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  PassToParent(view, &CViewNodeBase::OnPointerEnter, x, y, flags, target);
}

VOID CViewController::OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  PassToParent(view, &CViewNodeBase::OnPointerLeave, x, y, flags, target);
}
