// Animations: CAnimation runs one eased progress from 0 to 1 (or back)
// over a duration, with a start delay, repeat, ping-pong and pause; the
// CAnimationManager advances every running animation on the main loop's
// animation pass and hands the eased value to a CAnimationListener.
#pragma once

#include "driver_runtime.h"
#include "gui_loop_interfaces.h"
#include "uefi/uefi.h"

class CAnimation;

// The three operations every widget implements as its second base.
class CAnimationListener {
 public:
  virtual VOID OnAnimationStarted(UINT32 id) = 0;
  virtual VOID OnAnimationFinished(UINT32 id) = 0;
  virtual VOID OnAnimationStep(UINT32 id, double value) = 0;

 protected:
  ~CAnimationListener() = default;
};

constexpr UINT32 kAnimationCueCount = 5;
constexpr UINT32 kNoCue = 0xFFFFFFFFu;
constexpr UINT32 kAnimationSlots = 400;

struct ANIMATION_RECORD {
  UINT64 startMs;     // time base at start, shifted by pauses
  UINT64 nowMs;       // time base at the last tick
  UINT64 pausedAtMs;  // when first seen stopped; 0 = not paused
  UINT32 durationMs;
  UINT8 repeat;
  UINT32 delayMs;
  UINT32 reverse;  // 1: progress runs from 1 to 0
  UINT8 pingPong;
  UINT8 running;
  double progress;
  CAnimation *notifyTarget;
  UINT32 cues[kAnimationCueCount];  // ms after start; kNoCue = none
  INT32 managerIndex;               // -1 = not in the manager
};

typedef double (*EASING_FUNCTION)(const ANIMATION_RECORD *record);
double EaseLinear(const ANIMATION_RECORD *record);
double EaseOutQuad(const ANIMATION_RECORD *record);
double EaseInCubic(const ANIMATION_RECORD *record);

class CAnimation : public PoolAllocated {
 public:
  CAnimation();

  // Operations the manager calls with the record.
  virtual VOID OnStart(ANIMATION_RECORD *record);
  virtual VOID Reserved1(ANIMATION_RECORD *) {}
  virtual VOID Reserved2(ANIMATION_RECORD *) {}
  virtual VOID Reserved3(ANIMATION_RECORD *) {}
  virtual VOID Reserved4(ANIMATION_RECORD *) {}
  virtual VOID OnFinished(ANIMATION_RECORD *record);
  virtual VOID OnPingPongTurn(ANIMATION_RECORD *) {}
  virtual VOID OnProgress(ANIMATION_RECORD *record);
  virtual VOID OnCue(ANIMATION_RECORD *, UINT32 cue) { (void)cue; }
  // Leaves the manager, so that it never ticks a freed record.
  virtual ~CAnimation();

  // Starts (or restarts) the run and enters the manager.
  VOID Start();
  // Stops the run and takes the record out of the manager.
  VOID Stop();
  // Holds the progress where it is; Resume goes on from there.
  VOID Pause();
  VOID Resume();

  ANIMATION_RECORD record;
  EASING_FUNCTION easing = EaseLinear;
  CAnimationListener *listener = nullptr;
  UINT32 userId = 0;
};

class CAnimationManager final : public PoolAllocated, public CLoopCallback {
 public:
  // Created on first use; registers itself as loop callback type 3.
  static CAnimationManager *GetInstance();
  // Advances every entry to the time base now.
  VOID Tick();
  VOID OnLoopCallback(UINT32 type, UINT32 value) override;
  // Puts the record in the manager (its own entry, else the first free
  // one); the entry index, or -1 when all are taken.
  INT32 Enter(ANIMATION_RECORD *record);
  // Clears the record's entry; a record not in the manager is ignored.
  VOID Remove(ANIMATION_RECORD *record);
  // Asks the application for an animation pass.
  VOID RequestTick();

  UINT8 anyRunning = 0;
  UINT32 loopCallbackIndex = 0xFFFFFFFFu;
  ANIMATION_RECORD *entries[kAnimationSlots] = {};
};

extern CAnimationManager *gAnimationManager;
