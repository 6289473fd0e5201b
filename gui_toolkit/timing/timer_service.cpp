// The timer service: each tick walks both tables once.
#include "timer_service.h"

#include "gui_application.h"
#include "view_node.h"

CTimerService *gTimerService = nullptr;

// The service is published before it asks for a ticker, so it is returned even when no application
// exists; tickerIndex then stays -1.
CTimerService *CTimerService::GetInstance() {
  if (gTimerService != nullptr) return gTimerService;
  gTimerService = new CTimerService();
  if (gTimerService == nullptr) return nullptr;
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app != nullptr) gTimerService->tickerIndex = app->AddTicker(gTimerService, kGuiTimerTickMs);
  return gTimerService;
}

UINT32 CTimerService::AddCallbackTimer(CTicker *object, INT32 period) {
  for (UINT32 i = 0; i < kGuiTimerCount; ++i) {
    CALLBACK_TIMER &t = callbackTimers[i];
    if (t.active) continue;
    t.active = 1;
    t.object = object;
    t.period = period;
    t.countdown = period;
    // The flag keeps slot 5 of this table (0x80000005) apart from slot 5 of the view timers (5).
    return i | kCallbackTimerBit;
  }
  return kNoTimer;
}

VOID CTimerService::CancelTimer(UINT32 id) {
  // kNoTimer becomes 0x7FFFFFFF here, which the range test rejects, so cancelling a failed timer
  // is harmless.
  UINT32 index = id & ~kCallbackTimerBit;
  if (index >= kGuiTimerCount) return;
  if (id & kCallbackTimerBit) {
    callbackTimers[index].active = 0;
  } else {
    viewTimers[index].active = 0;
  }
}

VOID CTimerService::Tick() {
  for (VIEW_TIMER &t : viewTimers) {
    if (!t.active) continue;
    // The value before the decrement is tested: a period of 3 is seen as 3, 2, 1 and fires on the
    // third tick.
    if (t.countdown-- != 1) continue;
    t.countdown = t.period;
    if (t.view != nullptr) t.view->OnTimer(t.parameter);
  }
  for (CALLBACK_TIMER &t : callbackTimers) {
    if (!t.active) continue;
    if (t.countdown-- != 1) continue;
    // Reloaded before the call, so that a callback which cancels its timer and takes the same slot
    // again keeps its new countdown.
    t.countdown = t.period;
    if (t.object != nullptr) t.object->OnTick();
  }
}
