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

CViewNode *ParentOf(CViewNode *view) { return view != nullptr ? view->GetParent() : nullptr; }

}  // namespace

VOID CViewController::OnPointerAux(INT32, INT32, UINT32, CViewNode *) {}

VOID CViewController::OnPointerDown(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (CViewNode *p = ParentOf(view)) p->OnPointerDown(x, y, flags, target);
}

VOID CViewController::OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (CViewNode *p = ParentOf(view)) p->OnPointerUp(x, y, flags, target);
}

VOID CViewController::OnPointerUpElsewhere(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (CViewNode *p = ParentOf(view)) p->OnPointerUpElsewhere(x, y, flags, target);
}

VOID CViewController::OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (CViewNode *p = ParentOf(view)) p->OnClick(x, y, flags, target);
}

VOID CViewController::OnOtherButton(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (CViewNode *p = ParentOf(view)) p->OnOtherButton(x, y, flags, target);
}

VOID CViewController::OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (CViewNode *p = ParentOf(view)) p->OnPointerEnter(x, y, flags, target);
}

VOID CViewController::OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (CViewNode *p = ParentOf(view)) p->OnPointerLeave(x, y, flags, target);
}
