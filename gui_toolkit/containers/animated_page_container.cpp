#include "animated_page_container.h"

#include "timer_service.h"
#include "scrolled_list.h"
#include "view_node.h"

CAnimatedPageContainer::CAnimatedPageContainer(CViewNode *parent) : CPageContainer(parent) {
  secondAnimation = new CAnimation();
  if (secondAnimation != nullptr) {
    secondAnimation->record.durationMs = kPageSlideMs;
    secondAnimation->easing = EaseInCubic;
    secondAnimation->listener = this;
    secondAnimation->userId = kSecondAnimationId;
  }
}

CAnimatedPageContainer::~CAnimatedPageContainer() {
  delete secondAnimation;
  secondAnimation = nullptr;
  CancelCallbackTimer(&secondTimerId);
}

VOID CAnimatedPageContainer::ApplyProperties(const GUI_PROPERTY *list) {
  CPageContainer::ApplyProperties(list);
  for (const GUI_PROPERTY *p = properties != nullptr ? properties : list; p != nullptr; p = p->next) {
    if (p->id == 354) ReplaceCallbackTimer(&secondTimerId, &secondTimerTarget, INT32(GuiPropertyU32(p) & 0xFF));
  }
}

// The page container's slide drives these operations too. Its positions
// start at 0, which would pull a dialog to the top-left corner; a slide
// takes its start, end and final place from where the page really is.
VOID CAnimatedPageContainer::OnAnimationStarted(UINT32 id) {
  if (id == kSlideAnimationId) {
    startX = slideStartX;
    startY = slideStartY;
    endX = slideEndX;
    endY = slideEndY;
    finalX = homeX;
    finalY = homeY;
  }
  if (id == kSlideAnimationId || id == kSecondAnimationId) moving = 1;
}

// A fading page fades as any page does.
VOID CAnimatedPageContainer::OnAnimationStep(UINT32 id, double t) {
  if (id == kScrollAnimationId) {
    CWidget::OnAnimationStep(id, t);
    return;
  }
  if (view == nullptr) return;
  if (id == kSlideAnimationId && fadeOut) {
    OnSlideStep(t);
    return;
  }
  view->SetX(INT32(startX + (endX - startX) * t));
  view->SetY(INT32(startY + (endY - startY) * t));
}

// The end of a slide also ends the idle wait of the page engine.
VOID CAnimatedPageContainer::OnAnimationFinished(UINT32 id) {
  if (id == kScrollAnimationId) return;
  moving = 0;
  if (id == kSlideAnimationId && fadeOut) {
    OnSlideFinished();
    return;
  }
  if (view != nullptr) {
    view->SetX(finalX);
    view->SetY(finalY);
  }
  if (id == kSlideAnimationId) {
    slideFlag = 0;
    gPageAnimationIdle = 1;
  }
}

VOID CAnimatedPageContainer::HandleEvent(UINT32 code) {
  if (IgnoresEvents()) return;
  switch (code) {
    case GUI_EVENT_PREVIOUS_LEFT:
    case GUI_EVENT_PREVIOUS_UP:
      FocusNextChild(FALSE, TRUE);
      return;
    case GUI_EVENT_NEXT_RIGHT:
    case GUI_EVENT_NEXT_DOWN:
    case GUI_EVENT_TAB:
      FocusNextChild(TRUE, TRUE);
      return;
    case GUI_EVENT_FOCUS_GAINED:
      TakeFocusEvent(view, TRUE);
      return;
    default:
      return;
  }
}
