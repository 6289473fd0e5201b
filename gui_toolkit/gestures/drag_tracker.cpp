// Drag and resize trackers.
#include "drag_tracker.h"

#include "cpu_access.h"
#include "gui_application.h"
#include "tsc_clock.h"
#include "view_node.h"

// Moves or resizes a view with the pointer and estimates a drag's speed. OnPress stores the cursor
// and the target's geometry and registers a pointer listener; each move computes from those press
// values, so clamping errors do not build up; OnRelease unregisters. Both trackers limit results
// through ClampToLimits, which applies the low limit last: 5 with low 10 and high 3 gives 10.
INT32 ClampToLimits(INT32 v, INT32 low, INT32 high, BOOLEAN exact) {
  BOOLEAN hasLow = exact || low != kNoLimit, hasHigh = exact || high != kNoLimit;
  if (hasHigh && v > high) v = high;
  if (hasLow && v < low) v = low;
  return v;
}

// The first sample of a drag measures from the press, never from where
// the last drag ended.
VOID CDragTracker::OnPress() {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (target != nullptr && app != nullptr) {
    pressX = app->cursorX;
    pressY = app->cursorY;
    // The offset keeps the grabbed point under the pointer: a target at 100 pressed at 130 stores
    // -30.
    offsetX = target->absoluteX - pressX;
    offsetY = target->absoluteY - pressY;
    listenerIndex = app->AddPointerListener(this);
    active = 1;
  }
  sampleCount = 0;
  ringIndex = 0;
  if (app != nullptr) {
    currentX = lastX = app->cursorX;
    currentY = lastY = app->cursorY;
  }
  currentCounter = lastCounter = AsmReadTsc();
}

VOID CDragTracker::OnDrag(INT32 x, INT32 y) {
  if (active && target != nullptr) {
    CViewNode *parent = target->parent;
    INT32 parentX = parent != nullptr ? parent->absoluteX : 0, parentY = parent != nullptr ? parent->absoluteY : 0;
    // Positions are set relative to the parent, so the limits apply in its coordinates. With
    // offset -30 and a parent at 20, a pointer at 150 gives 100.
    INT32 newX = x + offsetX - parentX;
    INT32 newY =
        invertedScaledY ? pressY + (pressY - y) * target->height / 456 + offsetY - parentY : y + offsetY - parentY;
    newX = ClampToLimits(newX, minX, maxX, exactLimits);
    newY = ClampToLimits(newY, minY, maxY, exactLimits);
    if (axisMode == GESTURE_AXIS_HORIZONTAL || axisMode == GESTURE_AXIS_BOTH) target->SetX(newX);
    if (axisMode == GESTURE_AXIS_VERTICAL || axisMode == GESTURE_AXIS_BOTH) target->SetY(newY);
  }
  lastX = currentX;
  lastY = currentY;
  lastCounter = currentCounter;
  currentX = x;
  currentY = y;
  currentCounter = AsmReadTsc();
  // The division yields whole milliseconds, so two quick moves can give 0; the next line then uses
  // 1 to avoid dividing by zero. Twelve pixels in 8 ms are stored as 1500.
  double dt = double(TscToNanoseconds(currentCounter - lastCounter) / 1000000);
  if (dt == 0) dt = 1.0;
  samplesX[ringIndex] = double(x - lastX) * 1000 / dt;
  samplesY[ringIndex] = double(y - lastY) * 1000 / dt;
  ++sampleCount;
  ringIndex = (ringIndex + 1) % kVelocitySamples;
}

VOID CDragTracker::OnRelease() {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (listenerIndex >= 0 && app != nullptr) app->RemovePointerListener(listenerIndex, this);
  listenerIndex = -1;
  active = 0;
  velocityX = velocityY = 0;
  // OnPress resets the count but not the arrays, so requiring a full ring keeps samples of an
  // earlier drag out of the mean.
  if (sampleCount < kVelocitySamples || app == nullptr) return;
  INT32 dx = app->cursorX - pressX, dy = app->cursorY - pressY;
  if (dx >= -kFlingSlop && dx <= kFlingSlop && dy >= -kFlingSlop && dy <= kFlingSlop) return;
  for (UINT32 i = 0; i < kVelocitySamples; ++i) {
    velocityX += samplesX[i];
    velocityY += samplesY[i];
  }
  velocityX /= kVelocitySamples;
  velocityY /= kVelocitySamples;
}

VOID CResizeTracker::OnPress() {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (target == nullptr || app == nullptr) return;
  pressX = app->cursorX;
  pressY = app->cursorY;
  startWidth = target->width;
  startHeight = target->height;
  listenerIndex = app->AddPointerListener(this);
  active = 1;
}

VOID CResizeTracker::OnRelease() {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (listenerIndex >= 0 && app != nullptr) app->RemovePointerListener(listenerIndex, this);
  listenerIndex = -1;
  active = 0;
}

VOID CResizeTracker::OnResizeDrag(INT32 x, INT32 y) {
  if (!active || target == nullptr) return;
  // The size follows the pointer's travel since the press: a width of 200 pressed at 130 and
  // dragged to 150 becomes 220.
  INT32 w = ClampToLimits(x + startWidth - pressX, minWidth, maxWidth, FALSE);
  INT32 h = ClampToLimits(startHeight + y - pressY, minHeight, maxHeight, FALSE);
  if (mode == GESTURE_AXIS_HORIZONTAL || mode == GESTURE_AXIS_BOTH) target->SetWidth(w);
  if (mode == GESTURE_AXIS_VERTICAL || mode == GESTURE_AXIS_BOTH) target->SetHeight(h);
}
