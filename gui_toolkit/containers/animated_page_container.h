// CAnimatedPageContainer: the page container of dialogs. Its navigation
// wraps around at both ends always, it registers a second callback timer
// from the same period, and it has six positions and a second animation of
// its own that its animation operations drive; the page container's slide
// fills them from the page's real place when it starts.
#pragma once

#include "page_container.h"

class CAnimatedPageContainer : public CPageContainer {
 public:
  explicit CAnimatedPageContainer(CViewNode *parent);
  ~CAnimatedPageContainer() override;

  VOID HandleEvent(UINT32 code) override;
  // The page container's properties, then a second timer from 354.
  VOID ApplyProperties(const GUI_PROPERTY *list) override;

  VOID OnAnimationStarted(UINT32 id) override;
  VOID OnAnimationFinished(UINT32 id) override;
  VOID OnAnimationStep(UINT32 id, double value) override;

  INT32 startX = 0, startY = 0, endX = 0, endY = 0, finalX = 0, finalY = 0;
  CAnimation *secondAnimation = nullptr;
  UINT8 moving = 0;
  UINT32 secondTimerId = 0;
  TimerTarget secondTimerTarget{this};
};
