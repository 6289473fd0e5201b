// The animation manager and the animation's default operations.
#include "animation.h"

#include "gui_application.h"
#include "tsc_clock.h"

// Advances animations from the main loop and passes their eased progress to a listener. Start
// enters a record in the manager's fixed table and requests a tick; the application then calls
// OnLoopCallback, and Tick works out the progress and calls back through notifyTarget. A tick
// requests the next one only while some entry runs, so an idle table costs no passes. Pause leaves
// the record in its slot, while Stop and the destructor take it out.
CAnimationManager *gAnimationManager = nullptr;

double EaseLinear(const ANIMATION_RECORD *record) { return record->progress; }

// Fast at first, then slowing: a progress of 0.5 gives 0.5 * 1.5 = 0.75.
double EaseOutQuad(const ANIMATION_RECORD *record) {
  double t = record->progress;
  return t * (2 - t);
}

// Slow at first, then speeding up: a progress of 0.5 gives 0.125.
double EaseInCubic(const ANIMATION_RECORD *record) {
  double t = record->progress;
  return t * t * t;
}

CAnimation::CAnimation() {
  record = ANIMATION_RECORD{};
  record.notifyTarget = this;
  // A cue left at 0 would be due on the first tick, so unused ones need the kNoCue mark.
  for (UINT32 &cue : record.cues) cue = kNoCue;
  record.managerIndex = -1;
}

CAnimation::~CAnimation() {
  if (gAnimationManager != nullptr) gAnimationManager->Remove(&record);
}

VOID CAnimation::OnStart(ANIMATION_RECORD *) {
  if (listener != nullptr) listener->OnAnimationStarted(userId);
}

VOID CAnimation::OnFinished(ANIMATION_RECORD *) {
  if (listener != nullptr) listener->OnAnimationFinished(userId);
}

VOID CAnimation::OnProgress(ANIMATION_RECORD *r) {
  if (listener != nullptr && easing != nullptr) listener->OnAnimationStep(userId, easing(r));
}

VOID CAnimation::Start() {
  CAnimationManager *manager = CAnimationManager::GetInstance();
  record.pausedAtMs = 0;
  record.startMs = GuiMilliseconds();
  record.running = 1;
  record.notifyTarget->OnStart(&record);
  if (manager == nullptr) return;
  record.managerIndex = manager->Enter(&record);
  // During a tick anyRunning is still set, so a Start made by a listener requests nothing here;
  // the count at the end of Tick picks it up.
  if (!manager->anyRunning) manager->RequestTick();
}

VOID CAnimation::Pause() { record.running = 0; }

// The next tick shifts the start by the time spent paused.
VOID CAnimation::Resume() {
  // After Stop the index is -1, so a stopped animation can only run again through Start.
  if (record.running || record.managerIndex < 0) return;
  record.running = 1;
  if (gAnimationManager != nullptr && !gAnimationManager->anyRunning) gAnimationManager->RequestTick();
}

VOID CAnimation::Stop() {
  record.running = 0;
  if (gAnimationManager != nullptr) gAnimationManager->Remove(&record);
}

CAnimationManager *CAnimationManager::GetInstance() {
  if (gAnimationManager != nullptr) return gAnimationManager;
  gAnimationManager = new CAnimationManager();
  if (gAnimationManager == nullptr) return nullptr;
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app != nullptr)
    gAnimationManager->loopCallbackIndex = app->AddLoopCallback(gAnimationManager, GUI_LOOP_ANIMATION_TICK, 0);
  return gAnimationManager;
}

INT32 CAnimationManager::Enter(ANIMATION_RECORD *r) {
  INT32 index = r->managerIndex;
  // A restarted animation keeps the slot it already has.
  if (index >= 0 && UINT32(index) < kAnimationSlots && entries[index] == r) return index;
  INT32 firstFree = -1;
  // The scan goes on past the first free slot, because the record may sit further along and must
  // not get a second entry.
  for (UINT32 i = 0; i < kAnimationSlots; ++i) {
    if (entries[i] == r) return INT32(i);
    if (entries[i] == nullptr && firstFree < 0) firstFree = INT32(i);
  }
  if (firstFree >= 0) entries[firstFree] = r;
  return firstFree;
}

VOID CAnimationManager::Remove(ANIMATION_RECORD *r) {
  INT32 index = r->managerIndex;
  r->managerIndex = -1;
  // The slot is cleared only if it still holds this record, so a stale index can't evict another
  // animation.
  if (index < 0 || UINT32(index) >= kAnimationSlots || entries[index] != r) return;
  entries[index] = nullptr;
}

VOID CAnimationManager::OnLoopCallback(UINT32 type, UINT32) {
  if (type == GUI_LOOP_ANIMATION_TICK) Tick();
}

// A listener may destroy animations (its own among them) from any of the
// calls below; an entry is read again after each call and the walk moves
// on once its record has left the manager.
VOID CAnimationManager::Tick() {
  UINT64 now = GuiMilliseconds();
  for (UINT32 i = 0; i < kAnimationSlots; ++i) {
    ANIMATION_RECORD *r = entries[i];
    if (r == nullptr) continue;
    r->nowMs = now;
    if (!r->running) {
      // The pause counts from the first tick that sees the record stopped. If that is at 1000 and
      // the first tick after Resume is at 1400, startMs moves on by 400 and the progress continues
      // where it was.
      if (r->pausedAtMs == 0) r->pausedAtMs = now;
      continue;
    }
    if (r->pausedAtMs != 0) {
      r->startMs += now - r->pausedAtMs;
      r->pausedAtMs = 0;
    }
    UINT32 elapsed = UINT32(now - r->startMs);
    for (UINT32 c = 0; c < kAnimationCueCount && entries[i] == r; ++c) {
      if (r->cues[c] == kNoCue || r->cues[c] > elapsed) continue;
      // The cue is used up before the call, so a repeated run doesn't fire it again unless it is
      // set anew.
      r->cues[c] = kNoCue;
      r->notifyTarget->OnCue(r, c);
    }
    if (entries[i] != r) continue;
    UINT64 runEnd = UINT64(r->delayMs) + r->durationMs;
    if (elapsed < runEnd) {
      // With a delay of 200 and a duration of 1000, 450 ms elapsed gives 0.25, or 0.75 in reverse.
      // A zero duration never reaches the division, since elapsed is then below the delay whenever
      // this branch runs.
      double p = elapsed < r->delayMs ? 0.0 : double(elapsed - r->delayMs) / r->durationMs;
      r->progress = r->reverse ? 1.0 - p : p;
      r->notifyTarget->OnProgress(r);
    } else {
      // A tick may land well past the end, so the last step is set to the exact end value.
      r->progress = r->reverse ? 0.0 : 1.0;
      r->notifyTarget->OnProgress(r);
      if (entries[i] == r) r->notifyTarget->OnFinished(r);
      if (entries[i] != r) continue;
      if (r->pingPong) {
        r->reverse = r->reverse ? 0 : 1;
        // The clock starts over, so the delay applies again to each further run.
        r->startMs = GuiMilliseconds();
        r->notifyTarget->OnPingPongTurn(r);
      } else if (r->repeat) {
        r->startMs = GuiMilliseconds();
      } else {
        // The finished record stays in its slot until it is stopped or destroyed.
        r->running = 0;
      }
    }
  }
  // Animations started by a listener count too, wherever they were entered.
  anyRunning = 0;
  for (ANIMATION_RECORD *r : entries) {
    if (r != nullptr && r->running) anyRunning = 1;
  }
  // The application clears its request before it calls the tick, so a request made here holds for
  // the next pass.
  if (anyRunning) RequestTick();
}

VOID CAnimationManager::RequestTick() {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app != nullptr) app->animationRequest = 1;
  anyRunning = 1;
}
