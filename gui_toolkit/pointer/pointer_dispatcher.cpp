// Pointer events to view operations. Positions given to a view are local
// to it; the view under the pointer goes with them.
#include "pointer_dispatcher.h"

#include "gui_application.h"
#include "view_node.h"

CPointerDispatcher *gPointerDispatcher = nullptr;

namespace {

constexpr UINTN kRootStackStart = 20;

}  // namespace

CPointerDispatcher *CPointerDispatcher::GetInstance() {
  if (gPointerDispatcher == nullptr) gPointerDispatcher = new CPointerDispatcher();
  return gPointerDispatcher;
}

CPointerDispatcher::CPointerDispatcher() {
  rootStack = static_cast<ROOT_STACK *>(RuntimeAllocZeroed(sizeof(ROOT_STACK)));
  if (rootStack != nullptr) {
    rootStack->data = static_cast<UINT8 *>(RuntimeAllocZeroed(kRootStackStart));
    rootStack->capacity = rootStack->data != nullptr ? kRootStackStart : 0;
  }
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app == nullptr) return;
  listenerIndex = app->AddPointerListener(this);
  focusList = new CFocusList();
  if (focusList != nullptr) focusList->keyListenerIndex = app->AddKeyListener(focusList);
}

VOID CPointerDispatcher::PushRoot(CViewNode *root) {
  if (rootStack != nullptr) {
    if (rootStack->used + sizeof(CViewNode *) > rootStack->capacity) {
      UINTN capacity = rootStack->capacity * 2 + sizeof(CViewNode *);
      UINT8 *grown = static_cast<UINT8 *>(RuntimeAllocZeroed(capacity));
      if (grown == nullptr) return;
      for (UINTN i = 0; i < rootStack->used; ++i) grown[i] = rootStack->data[i];
      RuntimeFree(rootStack->data);
      rootStack->data = grown;
      rootStack->capacity = capacity;
    }
    *reinterpret_cast<CViewNode **>(rootStack->data + rootStack->used) = hitRoot;
    rootStack->used += sizeof(CViewNode *);
  }
  hitRoot = root;
}

VOID CPointerDispatcher::PopRoot() {
  if (rootStack == nullptr || rootStack->used < sizeof(CViewNode *)) {
    hitRoot = nullptr;
    return;
  }
  rootStack->used -= sizeof(CViewNode *);
  hitRoot = *reinterpret_cast<CViewNode **>(rootStack->data + rootStack->used);
}

BOOLEAN CPointerDispatcher::Hit(INT32 x, INT32 y, CViewNode **hit) {
  if (disabled || hitRoot == nullptr) return FALSE;
  *hit = hitRoot->HitTest(x, y, TRUE);
  return TRUE;
}

VOID CPointerDispatcher::OnMove(INT32 x, INT32 y, UINT32 flags) {
  CViewNode *hit = nullptr;
  if (!Hit(x, y, &hit)) return;
  if (hovered != nullptr && hovered != hit) {
    hovered->OnPointerLeave(x - hovered->absoluteX, y - hovered->absoluteY, flags, hit);
    hovered = nullptr;
  }
  if (captured != nullptr) {
    captured->OnDrag(x - captured->absoluteX, y - captured->absoluteY, flags, hit);
  } else if (hit != nullptr) {
    hit->OnPointerEnter(x - hit->absoluteX, y - hit->absoluteY, flags, hit);
    hovered = hit;
  }
  // The loop reports a held button as a move every pass; only a move away
  // from the press point cancels the click, so that a button held still
  // for longer than a pass still clicks.
  if (x != pressX || y != pressY) pressX = pressY = -1;
}

VOID CPointerDispatcher::OnLeftDown(INT32 x, INT32 y, UINT32 flags) {
  CViewNode *hit = nullptr;
  if (!Hit(x, y, &hit) || hit == nullptr) return;
  captured = hit;
  rightCapture = 0;
  hit->OnPointerDown(x - hit->absoluteX, y - hit->absoluteY, flags, hit);
  pressX = x;
  pressY = y;
}

// A click needs a press point: after a move report there is none (-1),
// and no release, near (0, 0) or anywhere, counts as a click.
VOID CPointerDispatcher::OnLeftUp(INT32 x, INT32 y, UINT32 flags) {
  CViewNode *hit = nullptr;
  if (!Hit(x, y, &hit)) return;
  if (captured != nullptr) {
    CViewNode *f = focusList != nullptr ? focusList->FocusedView() : nullptr;
    CViewNode *c = captured;
    captured = nullptr;
    rightCapture = 0;
    if (f != nullptr && f != c) {
      CViewNode *relative = hit != nullptr ? hit : f;
      f->OnPointerUpElsewhere(x - relative->absoluteX, y - relative->absoluteY, flags, hit);
    }
    c->OnPointerUp(x - c->absoluteX, y - c->absoluteY, flags, hit);
    BOOLEAN pressed = pressX != -1 || pressY != -1;
    INT32 dx = x - pressX, dy = y - pressY;
    if (pressed && dx >= -kClickSlop && dx <= kClickSlop && dy >= -kClickSlop && dy <= kClickSlop) {
      if (f != nullptr && f != c) focusList->SetFocus(c);
      c->OnClick(x - c->absoluteX, y - c->absoluteY, flags, hit);
    }
  }
  pressX = pressY = -1;
}

BOOLEAN CPointerDispatcher::PassButton(INT32 x, INT32 y, UINT32 flags,
                                       VOID (CViewNodeBase::*op)(INT32, INT32, UINT32, CViewNode *)) {
  CViewNode *hit = nullptr;
  if (!Hit(x, y, &hit) || hit == nullptr) return FALSE;
  captured = hit;
  rightCapture = 0;
  (hit->*op)(x - hit->absoluteX, y - hit->absoluteY, flags, hit);
  return TRUE;
}

VOID CPointerDispatcher::OnRightDown(INT32 x, INT32 y, UINT32 flags) {
  if (PassButton(x, y, flags, &CViewNodeBase::OnRightDown)) rightCapture = 1;
}

// The release of the right button ends the capture its press made, so
// that later moves are no drags and no later left release is taken for
// the end of a press.
VOID CPointerDispatcher::OnRightUp(INT32 x, INT32 y, UINT32 flags) {
  CViewNode *hit = nullptr;
  if (!Hit(x, y, &hit)) return;
  if (hit != nullptr) hit->OnRightUp(x - hit->absoluteX, y - hit->absoluteY, flags, hit);
  if (rightCapture) {
    captured = nullptr;
    rightCapture = 0;
  }
}

VOID CPointerDispatcher::OnOtherButton(INT32 x, INT32 y, UINT32 flags) {
  CViewNode *hit = nullptr;
  if (!Hit(x, y, &hit) || hit == nullptr) return;
  hit->OnOtherButton(x - hit->absoluteX, y - hit->absoluteY, flags, hit);
}

VOID CPointerDispatcher::OnButton6(INT32 x, INT32 y, UINT32 flags) {
  PassButton(x, y, flags, &CViewNodeBase::OnButton6);
}

VOID CPointerDispatcher::OnButton7(INT32 x, INT32 y, UINT32 flags) {
  PassButton(x, y, flags, &CViewNodeBase::OnButton7);
}

VOID CPointerDispatcher::OnButton8(INT32 x, INT32 y, UINT32 flags) {
  PassButton(x, y, flags, &CViewNodeBase::OnButton8);
}

VOID CPointerDispatcher::HandleKey(UINT32 action) {
  if (keyTarget != nullptr) keyTarget->HandleAction(action);
}

VOID CPointerDispatcher::Clear() {
  if (rootStack != nullptr) rootStack->used = 0;
  hitRoot = nullptr;
}
