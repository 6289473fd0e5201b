// CKineticScroller: a drag that goes on after the release as a fling,
// decelerating until it stops (optionally on a step grid).
#pragma once

#include "animation.h"
#include "drag_tracker.h"

class CKineticScroller : public PoolAllocated, public CGestureTracker, public CAnimationListener {
 public:
  explicit CKineticScroller(INT32 axisMode);

  VOID OnPress() override;
  VOID OnRelease() override;
  // Starts the fling the drag's velocity asks for, if any.
  VOID ComputeFling();
  VOID OnAnimationStarted(UINT32) override {}
  VOID OnAnimationFinished(UINT32) override {}
  VOID OnAnimationStep(UINT32 id, double eased) override;

  CDragTracker dragTracker;
  CAnimation animation;
  CViewNode *target = nullptr;
  INT32 axisMode;
  float deceleration = 1400.0f;  // pixels per second squared
  INT32 minX = kNoLimit, maxX = kNoLimit, minY = kNoLimit, maxY = kNoLimit;
  UINT8 exactLimits = 0;  // as the drag tracker's
  INT32 startX = 0, startY = 0, endX = 0, endY = 0;
  UINT8 snap = 1;
  INT32 stepX = 0, stepY = 0;  // 0 = no step
  EASING_FUNCTION flingEasing = EaseOutQuad;
};
