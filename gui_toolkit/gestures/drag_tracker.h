// Pointer gesture trackers that widgets embed: a drag tracker that moves
// a view with the pointer and measures its velocity, and a resize tracker.
// Each is a pointer listener of the application only between its press
// and its release.
#pragma once

#include "driver_runtime.h"
#include "pointer_listener.h"
#include "uefi/uefi.h"

class CViewNode;

// Axis modes.
constexpr INT32 GESTURE_AXIS_HORIZONTAL = 0;
constexpr INT32 GESTURE_AXIS_VERTICAL = 1;
constexpr INT32 GESTURE_AXIS_BOTH = 2;
constexpr INT32 kNoLimit = -1;
constexpr UINT32 kVelocitySamples = 5;
// A release within this many pixels of the press on both axes is no fling.
constexpr INT32 kFlingSlop = 10;

// v within [low, high], a limit of kNoLimit being none unless `exact`; a
// minimum above the maximum wins (a content smaller than its viewport
// stays at its offset).
INT32 ClampToLimits(INT32 v, INT32 low, INT32 high, BOOLEAN exact);

// Press and release, fed by the widget's pointer handlers.
class CGestureTracker {
 public:
  virtual VOID OnPress() = 0;
  virtual VOID OnRelease() = 0;

 protected:
  ~CGestureTracker() = default;
};

class CDragTracker : public PoolAllocated, public CGestureTracker, public CPointerListener {
 public:
  // Takes the press point from the application's cursor and registers.
  VOID OnPress() override;
  // Unregisters and, after a real drag, keeps the mean of the samples.
  VOID OnRelease() override;
  // A pointer move: places the target and takes a velocity sample.
  VOID OnDrag(INT32 x, INT32 y);
  VOID OnMove(INT32 x, INT32 y, UINT32) override { OnDrag(x, y); }

  UINT8 active = 0;
  CViewNode *target = nullptr;
  INT32 axisMode = GESTURE_AXIS_BOTH;
  INT32 minX = kNoLimit, minY = kNoLimit, maxX = kNoLimit, maxY = kNoLimit;
  // Set: all four limits hold as they are, -1 included (a scroll range
  // one pixel long ends at -1).
  UINT8 exactLimits = 0;
  INT32 pressX = 0, pressY = 0;
  INT32 offsetX = 0, offsetY = 0;
  INT32 listenerIndex = -1;
  INT32 lastX = 0, lastY = 0;        // the previous sample's position
  UINT64 lastCounter = 0;            // and time-stamp counter
  INT32 currentX = 0, currentY = 0;  // the latest sample's
  UINT64 currentCounter = 0;
  double samplesX[kVelocitySamples] = {};  // pixels per second
  double samplesY[kVelocitySamples] = {};
  UINT32 ringIndex = 0;
  UINT32 sampleCount = 0;
  double velocityX = 0, velocityY = 0;
  UINT8 invertedScaledY = 0;
};

class CResizeTracker : public PoolAllocated, public CGestureTracker, public CPointerListener {
 public:
  VOID OnPress() override;
  VOID OnRelease() override;
  VOID OnResizeDrag(INT32 x, INT32 y);
  VOID OnMove(INT32 x, INT32 y, UINT32) override { OnResizeDrag(x, y); }

  CViewNode *target = nullptr;
  INT32 mode = GESTURE_AXIS_BOTH;  // 0 width, 1 height, 2 both
  INT32 minWidth = kNoLimit, minHeight = kNoLimit, maxWidth = kNoLimit, maxHeight = kNoLimit;
  UINT8 active = 0;
  INT32 pressX = 0, pressY = 0;
  INT32 startWidth = 0, startHeight = 0;
  INT32 listenerIndex = -1;
};
