#include "animated_container.h"

#include "gui_application.h"
#include "post_input.h"
#include "screen_scale.h"
#include "scrolled_list.h"
#include "view_node.h"

CAnimatedContainer::CAnimatedContainer(CViewNode *parent) : CWidget(parent) {
  if (contentView != nullptr) {
    bodyView = new CViewNode(contentView);
    if (bodyView != nullptr) bodyView->SetVisible(0);
  }
  bodyLayout = new CVerticalListLayout();
  if (bodyLayout != nullptr) {
    bodyLayout->SetOrientation(0);
    if (bodyView != nullptr) bodyView->SetLayoutManager(bodyLayout);
    bodyLayout->Release();  // the body holds it
    if (bodyView == nullptr) bodyLayout = nullptr;
  }
  animation = new CAnimation();
  if (animation != nullptr) {
    animation->record.durationMs = kAnimatedContainerMs;
    animation->easing = EaseInCubic;
    animation->listener = this;
    animation->userId = kPanelAnimationId;
  }
  if (view != nullptr) {
    view->SetContainerFlag(1);
    view->SetHitTarget(1);
    view->SetVisible(1);
  }
}

CAnimatedContainer::~CAnimatedContainer() {
  delete animation;  // leaves the animation manager first
  animation = nullptr;
}

VOID CAnimatedContainer::ApplyProperties(const GUI_PROPERTY *list) {
  CWidget::ApplyProperties(list);
  if (bodyLayout != nullptr && (extraInts[0] == 0 || extraInts[0] == 1)) {
    BOOLEAN vertical = extraInts[0] == 0;
    bodyLayout->SetStartOffset(vertical ? ScaleByY(extraInts[6]) : ScaleByX(extraInts[6]));
    bodyLayout->SetSpacing(vertical ? ScaleByY(extraInts[7]) : ScaleByX(extraInts[7]));
    bodyLayout->SetOrientation(vertical ? 1 : 0);
  }
  if (bodyView == nullptr) return;
  if (stateContents[WIDGET_LOOK_NORMAL] != nullptr) {
    bodyView->SetHasImage(1);
    bodyView->SetImage(static_cast<const EFI_GUID *>(stateContents[WIDGET_LOOK_NORMAL]), 0);
  } else if (stateImages[WIDGET_LOOK_NORMAL].imageId != 0 && stateImages[WIDGET_LOOK_NORMAL].package != nullptr) {
    bodyView->SetHasImage(1);
    bodyView->SetImage(stateImages[WIDGET_LOOK_NORMAL].package, stateImages[WIDGET_LOOK_NORMAL].imageId);
  }
  if (bodyLayout != nullptr) bodyLayout->Layout(bodyView);
}

VOID CAnimatedContainer::UpdateContentWidth() {
  CContentViewController::UpdateContentWidth();
  if (bodyView != nullptr && contentView != nullptr) bodyView->SetWidth(contentView->GetWidth());
}

VOID CAnimatedContainer::UpdateContentHeight() {
  CContentViewController::UpdateContentHeight();
  if (bodyView != nullptr && contentView != nullptr) bodyView->SetHeight(contentView->GetHeight());
}

// Only views that can take the focus join the focus order.
VOID CAnimatedContainer::RegisterChildren(BOOLEAN enabled) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app == nullptr || bodyView == nullptr) return;
  for (CViewNode *c = bodyView->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->GetFocusable()) app->AddFocusableView(c, enabled);
  }
}

// The position comes relative to the view under the pointer (which may be
// the content or the body); the corner test reads it on the own view.
VOID CAnimatedContainer::OnPointerEnter(INT32 x, INT32 y, UINT32, CViewNode *target) {
  if (view == nullptr || animation == nullptr || animating || open) return;
  if (target != nullptr) {
    x += target->GetAbsoluteX() - view->GetAbsoluteX();
    y += target->GetAbsoluteY() - view->GetAbsoluteY();
  }
  if (x < view->GetWidth() - kAnimatedContainerCorner || y > kAnimatedContainerCorner) return;
  if (homePending) {
    homeX = view->GetX();
    homeY = view->GetY();
    homePending = 0;
  }
  startX = homeX + view->GetWidth();
  startY = homeY;
  endX = homeX;
  endY = homeY;
  direction = 1;
  animating = 1;
  animation->Start();
  open = 1;
  RegisterChildren(TRUE);
}

// A leave comes relative to the view that was under the pointer and names
// the one under it now; where the pointer is on the screen is the
// application's cursor.
VOID CAnimatedContainer::OnPointerLeave(INT32, INT32, UINT32, CViewNode *) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (view == nullptr || animation == nullptr || app == nullptr || animating || !open) return;
  INT32 pointerX = app->cursorX;
  CViewNode *parent = view->GetParent();
  INT32 homeAbsoluteX = homeX + (parent != nullptr ? parent->GetAbsoluteX() : 0);
  if (pointerX >= homeAbsoluteX) return;
  startX = homeX;
  startY = homeY;
  endX = homeX + view->GetWidth();
  endY = homeY;
  direction = 0;
  animation->Start();
  animating = 1;
  open = 0;
  RegisterChildren(FALSE);
}

VOID CAnimatedContainer::OnAnimationStep(UINT32 id, double t) {
  if (id != kPanelAnimationId) {
    CWidget::OnAnimationStep(id, t);
    return;
  }
  if (view == nullptr) return;
  view->SetX(INT32(startX + (endX - startX) * t));
  view->SetY(INT32(startY + (endY - startY) * t));
  if (!view->GetVisible()) view->SetVisible(1);
  if (bodyView != nullptr && !bodyView->GetVisible()) bodyView->SetVisible(1);
}

// A closed panel is as it was built: its own view stays (it is what the
// pointer touches to open it again) and only the body hides. The focus
// goes back to an enabled view when it was in the panel.
VOID CAnimatedContainer::OnAnimationFinished(UINT32 id) {
  if (id != kPanelAnimationId || view == nullptr) return;
  view->SetX(homeX);
  view->SetY(homeY);
  animating = 0;
  if (direction != 0) return;
  if (bodyView != nullptr) bodyView->SetVisible(0);
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app == nullptr) return;
  for (CKeyListener *listener : app->keyListeners) {
    if (listener != nullptr) listener->GetFocused();
  }
}

BOOLEAN CAnimatedContainer::HandleAction(UINT32 action) {
  CViewNode *active = view != nullptr ? view->GetActiveChild() : nullptr;
  if (active == nullptr) return FALSE;
  CViewNode *p = nullptr;
  if (action == ENGINE_ACTION_UP) {
    p = view->FindPrevFocusable(active->GetPrevSibling());
  } else if (action == ENGINE_ACTION_DOWN) {
    p = view->FindNextFocusable(active->GetNextSibling());
  }
  if (p == nullptr) return FALSE;
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app != nullptr) app->SetFocusedView(p);
  return TRUE;
}

VOID CAnimatedContainer::HandleEvent(UINT32 code) {
  if (view == nullptr) return;
  switch (code) {
    case GUI_EVENT_PREVIOUS_UP:
      HandleAction(ENGINE_ACTION_UP);
      return;
    case GUI_EVENT_NEXT_DOWN:
      HandleAction(ENGINE_ACTION_DOWN);
      return;
    case GUI_EVENT_FOCUS_GAINED:
      TakeFocusEvent(view, FALSE);
      return;
    default:
      view->PostEvent(code);
      return;
  }
}
