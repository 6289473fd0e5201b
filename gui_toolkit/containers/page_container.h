// CPageContainer: the root widget of a page of the graphical setup (or of a
// panel inside one). Its children are created in its own view; it moves
// the keyboard focus among them by its navigation mode, passes what it does
// not use to the enclosing page, slides the page in from the right (or
// fades it out) when pages change, and can call its callback periodically.
#pragma once

#include "gui_loop_interfaces.h"
#include "widget.h"

// 1 while no page slides (cleared by SlideIn, set again at the end).
extern UINT8 gPageAnimationIdle;

// Navigation modes (property 353): 0 column, wrapping; 1 column, wrapping
// only at the top level; 3 Up ignored, Down passed; 4 the reverse; 5 both
// passed; 6 both ignored; 7 every event passed; other values navigate the
// row with Left, Right and Tab.
constexpr INT32 kPageNavigationDefault = 1;
constexpr INT32 kPageNavigationPassAll = 7;
// Callback codes of the page containers.
constexpr UINT32 kPageCallbackTimer = 23;
constexpr UINT32 kPageCallbackFocusHelp = 30;
constexpr UINT32 kPageSlideMs = 400;
// User ids of the animations a widget listens to.
constexpr UINT32 kScrollAnimationId = 0;
constexpr UINT32 kSlideAnimationId = 1;
constexpr UINT32 kSecondAnimationId = 2;

class CPageContainer : public CWidget {
 public:
  explicit CPageContainer(CViewNode *parent);
  ~CPageContainer() override;

  // Focus-list navigation; other actions go to the callback, whose result
  // byte is the answer.
  BOOLEAN HandleAction(UINT32 action) override;
  // Callback code 23.
  VOID OnTimer(UINT32 parameter) override;
  VOID HandleEvent(UINT32 code) override;
  // 353 navigation mode, 354 callback-timer period (100-ms ticks; a later
  // list replaces the timer), 405 clip children.
  VOID ApplyProperties(const GUI_PROPERTY *list) override;
  CViewNode *GetChildParentView() override { return view; }

  VOID OnAnimationStarted(UINT32 id) override { (void)id; }
  VOID OnAnimationFinished(UINT32 id) override;
  VOID OnAnimationStep(UINT32 id, double value) override;

  // Slides the page in from one page width right of its home (the place of
  // the first slide), or, with fadeOut, fades it out and hides it.
  VOID SlideIn();
  VOID OnSlideStep(double t);
  VOID OnSlideFinished();

  // The one-operation object registered with the timer service.
  class TimerTarget : public CTicker {
   public:
    explicit TimerTarget(CPageContainer *page) : owner(page) {}
    VOID OnTick() override { owner->OnTimer(0); }
    CPageContainer *owner;
  };

  TimerTarget timerTarget{this};
  INT32 slideStartX = 0, slideStartY = 0, slideEndX = 0, slideEndY = 0;
  INT32 homeX = 0, homeY = 0;
  INT32 fixedHomeX = -1, fixedHomeY = -1;  // -1 until the first slide
  CAnimation *slideAnimation = nullptr;
  INT32 navigationMode = kPageNavigationDefault;
  UINT8 slideFlag = 0;  // cleared at the end of a slide
  UINT32 callbackTimerId = 0;  // 0 none; callback timers have bit 31 set
  UINT8 fadeOut = 0;           // the next slide fades the page out

 protected:
  // Replaces the callback timer in *id by one of `period` ticks on
  // `target`; a full timer table leaves none (0).
  static VOID ReplaceCallbackTimer(UINT32 *id, CTicker *target, INT32 period);
  static VOID CancelCallbackTimer(UINT32 *id);
  // True when the page takes no events: it is the content root or has no
  // parent.
  BOOLEAN IgnoresEvents();
  // The focus moved forwards (or backwards) from the active child among the
  // own view's children: the first visible one, from the active child's
  // neighbour, with a focusable view. `wrap` goes on from the other end
  // until every child was seen once. True when a view took the focus.
  BOOLEAN FocusNextChild(BOOLEAN forwards, BOOLEAN wrap);
  // Calls the callback with `code` and `argument` (when there is one).
  VOID CallCallback(UINT32 code, VOID *argument);

 private:
  VOID NavigateColumn(UINT32 code);
  VOID NavigateRow(UINT32 code);
  // True when the nearest ancestor with a controller is the content root.
  BOOLEAN AtTopLevel();
};
