// CPageContainer: construction, properties and the callback timer, the
// slide and fade, and the focus-list navigation of HandleAction.
#include "page_container.h"

#include "container_support.h"
#include "gui_application.h"
#include "post_input.h"
#include "timer_service.h"
#include "view_node.h"

UINT8 gPageAnimationIdle = 1;

CPageContainer::CPageContainer(CViewNode *parent) : CWidget(parent) {
  SetTypeTag(&kPageContainerType);
  slideAnimation = new CAnimation();
  if (slideAnimation != nullptr) {
    slideAnimation->record.durationMs = kPageSlideMs;
    slideAnimation->easing = EaseInCubic;
    slideAnimation->listener = this;
    slideAnimation->userId = kSlideAnimationId;
  }
}

// Only a callback timer this page registered is cancelled: an id of 0 (or
// one without bit 31) names a view timer that belongs to someone else.
CPageContainer::~CPageContainer() {
  delete slideAnimation;  // leaves the animation manager first
  slideAnimation = nullptr;
  CancelCallbackTimer(&callbackTimerId);
}

// The id is zeroed even when nothing was cancelled, so a second call with the same variable does
// nothing.
VOID CPageContainer::CancelCallbackTimer(UINT32 *id) {
  if ((*id & kCallbackTimerBit) != 0 && (*id & ~kCallbackTimerBit) < kGuiTimerCount && gTimerService != nullptr)
    gTimerService->CancelTimer(*id);
  *id = 0;
}

VOID CPageContainer::ReplaceCallbackTimer(UINT32 *id, CTicker *target, INT32 period) {
  // The old timer goes first: its slot is free for the new one, and *id is already 0 if no service
  // is found.
  CancelCallbackTimer(id);
  CTimerService *timers = CTimerService::GetInstance();
  if (timers == nullptr) return;
  UINT32 added = timers->AddCallbackTimer(target, period);
  *id = added == kNoTimer ? 0 : added;
}

VOID CPageContainer::ApplyProperties(const GUI_PROPERTY *list) {
  CWidget::ApplyProperties(list);
  for (const GUI_PROPERTY *p = properties != nullptr ? properties : list; p != nullptr; p = p->next) {
    switch (p->id) {
      case 353:
        navigationMode = INT32(GuiPropertyU32(p));
        break;
      case 354:
        // Only the low byte counts: 5 gives half a second, while 300 becomes 44 ticks.
        ReplaceCallbackTimer(&callbackTimerId, &timerTarget, INT32(GuiPropertyU32(p) & 0xFF));
        break;
      case 405:
        if (contentView != nullptr) contentView->SetClipChildren(1);
        if (view != nullptr) view->SetClipChildren(1);
        break;
      default:
        break;
    }
  }
}

VOID CPageContainer::CallCallback(UINT32 code, VOID *argument) {
  // The callback gets the address of a local copy of the code, so an answer can come back only
  // through the argument.
  if (callback != nullptr) callback(callbackContext, &code, argument);
}

VOID CPageContainer::OnTimer(UINT32) { CallCallback(kPageCallbackTimer, nullptr); }

VOID CPageContainer::SlideIn() {
  if (view == nullptr || slideAnimation == nullptr) return;
  // Stops a slide still under way before its start and end are rewritten.
  slideAnimation->record.running = 0;
  homeX = view->GetX();
  homeY = view->GetY();
  // Later slides reuse the first home. A slide begun while the page is still halfway would
  // otherwise take that passing position as its home.
  if (fixedHomeX != -1 || fixedHomeY != -1) {
    homeX = fixedHomeX;
    homeY = fixedHomeY;
  } else {
    fixedHomeX = homeX;
    fixedHomeY = homeY;
  }
  slideEndX = homeX;
  slideEndY = homeY;
  slideStartX = homeX + view->GetWidth();
  slideStartY = homeY;
  // An earlier fade ended by hiding the view, and a hidden page would have nothing to fade.
  if (fadeOut) view->SetVisible(1);
  slideAnimation->Start();
  gPageAnimationIdle = 0;
}

VOID CPageContainer::OnAnimationStep(UINT32 id, double t) {
  if (id == kSlideAnimationId) {
    OnSlideStep(t);
  } else {
    CWidget::OnAnimationStep(id, t);
  }
}

VOID CPageContainer::OnAnimationFinished(UINT32 id) {
  if (id == kSlideAnimationId) OnSlideFinished();
}

VOID CPageContainer::OnSlideStep(double t) {
  if (view == nullptr) return;
  if (fadeOut) {
    // Alpha falls from 255 at t = 0 through 127 at 0.5 to 0 at 1.
    view->SetAlpha(UINT8((1.0 - t) * 255.0));
    return;
  }
  // With home 0 and a page 800 wide, t = 0.25 gives 800 - 800 * 0.25 = 600. Start and end y are
  // equal, so only x changes.
  view->SetX(INT32(slideStartX + (slideEndX - slideStartX) * t));
  view->SetY(INT32(slideStartY + (slideEndY - slideStartY) * t));
}

VOID CPageContainer::OnSlideFinished() {
  if (view != nullptr) {
    if (fadeOut) {
      // Full alpha is restored for the next time the page is shown; clearing fadeOut below makes
      // the fade a one-time request, so the next SlideIn slides again.
      view->SetAlpha(255);
      view->SetVisible(0);
      fadeOut = 0;
    } else {
      // Sets the exact home, whatever value the last step was given.
      view->SetX(homeX);
      view->SetY(homeY);
    }
  }
  // Done even without a view, so that the global idle flag does not stay cleared after the
  // animation ends.
  slideFlag = 0;
  gPageAnimationIdle = 1;
}

// End is offered to the containers between the focused view and this page
// (a list scrolls to its end); offering it to this page again would repeat
// the same End without end.
BOOLEAN CPageContainer::HandleAction(UINT32 action) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  CViewNode *found = nullptr;
  switch (action) {
    case ENGINE_ACTION_LEFT:
    case ENGINE_ACTION_UP:
      MoveFocus(FOCUS_NAVIGATE_PREVIOUS, &found);
      // Nothing before the current view: the focus wraps to the other end of the list. The forward
      // case below mirrors this.
      if (found == nullptr) MoveFocus(FOCUS_NAVIGATE_LAST, &found);
      break;
    case ENGINE_ACTION_RIGHT:
    case ENGINE_ACTION_DOWN:
    case ENGINE_ACTION_NEXT:
      MoveFocus(FOCUS_NAVIGATE_NEXT, &found);
      if (found == nullptr) MoveFocus(FOCUS_NAVIGATE_FIRST, &found);
      break;
    case ENGINE_ACTION_HOME:
      if (app != nullptr) app->FocusFirstView();
      return TRUE;
    case ENGINE_ACTION_END:
      MoveFocus(FOCUS_NAVIGATE_LAST_ENABLED, &found);
      // With no enabled view to go to, End leaves the switch and is offered to the callback like
      // an unhandled action.
      if (found == nullptr) break;
      if (app != nullptr) app->SetFocusedView(found);
      for (CViewNode *v = found->GetParent(); v != nullptr && v != view; v = v->GetParent()) {
        if (v->HandleAction(ENGINE_ACTION_END)) break;
      }
      return TRUE;
    default:
      break;
  }
  if (found != nullptr && action != ENGINE_ACTION_END) {
    if (app != nullptr) app->SetFocusedView(found);
    return TRUE;
  }
  // The callback reports through this byte; with no callback it stays 0 and the action counts as
  // unused.
  UINT8 used = 0;
  CallCallback(action, &used);
  return used != 0;
}
