// The fling: constant deceleration from the release velocity, played as an
// ease-out animation from where the target is to where it would stop.
#include "kinetic_scroller.h"

#include "view_node.h"

namespace {

// Where a fling of `v` pixels a second lasting `t` seconds ends, from `start`.
INT32 FlingEnd(INT32 start, INT32 v, double t, double a) {
  double sign = v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
  return INT32(double(start) + double(v) * t - sign * a * t * t * 0.5);
}

// The nearest multiple of the step, the step taking the sign of the motion.
INT32 SnapTo(INT32 end, INT32 step, INT32 v) {
  if (step == 0) return end;
  if ((v < 0) != (step < 0)) step = -step;
  return ((step / 2 + end) / step) * step;
}

}  // namespace

CKineticScroller::CKineticScroller(INT32 mode) : axisMode(mode) {
  dragTracker.axisMode = mode;
  animation.listener = this;
  animation.easing = EaseLinear;
}

VOID CKineticScroller::OnPress() {
  animation.record.running = 0;
  dragTracker.OnPress();
}

VOID CKineticScroller::OnRelease() {
  dragTracker.OnRelease();
  ComputeFling();
}

VOID CKineticScroller::ComputeFling() {
  INT32 vx = INT32(dragTracker.velocityX), vy = INT32(dragTracker.velocityY);
  if ((axisMode == GESTURE_AXIS_HORIZONTAL && vx == 0) || (axisMode == GESTURE_AXIS_VERTICAL && vy == 0) ||
      (axisMode == GESTURE_AXIS_BOTH && vx == 0 && vy == 0) || target == nullptr) {
    return;
  }
  double a = deceleration;
  double tx = (vx < 0 ? -vx : vx) / a, ty = (vy < 0 ? -vy : vy) / a;
  double t = tx > ty ? tx : ty;
  if (t < 0.5) t = 0.5;
  startX = target->x;
  startY = target->y;
  endX = FlingEnd(startX, vx, tx, a);
  endY = FlingEnd(startY, vy, ty, a);
  if (snap) {
    endX = SnapTo(endX, stepX, vx);
    endY = SnapTo(endY, stepY, vy);
  }
  animation.record.running = 0;
  animation.record.durationMs = UINT32(t * 1000);
  animation.easing = flingEasing;
  animation.Start();
}

VOID CKineticScroller::OnAnimationStep(UINT32, double e) {
  if (target == nullptr) return;
  INT32 nx = ClampToLimits(INT32(startX + (endX - startX) * e), minX, maxX, exactLimits);
  INT32 ny = ClampToLimits(INT32(startY + (endY - startY) * e), minY, maxY, exactLimits);
  if (axisMode == GESTURE_AXIS_HORIZONTAL || axisMode == GESTURE_AXIS_BOTH) target->SetX(nx);
  if (axisMode == GESTURE_AXIS_VERTICAL || axisMode == GESTURE_AXIS_BOTH) target->SetY(ny);
}
