// CTimerService: view timers and callback timers counted in 100-ms ticks,
// run from one ticker of the application.
#pragma once

#include "driver_runtime.h"
#include "gui_loop_interfaces.h"
#include "uefi/uefi.h"

class CViewNode;

constexpr UINT32 kGuiTimerCount = 64;
constexpr UINT32 kGuiTimerTickMs = 100;
// Callback timer identifiers carry this bit; 0xFFFFFFFF names no timer.
constexpr UINT32 kCallbackTimerBit = 0x80000000u;
constexpr UINT32 kNoTimer = 0xFFFFFFFFu;

struct VIEW_TIMER {
  UINT8 active;
  CViewNode *view;
  INT32 period;  // ticks
  INT32 countdown;
  UINT32 parameter;
};

struct CALLBACK_TIMER {
  UINT8 active;
  CTicker *object;
  INT32 period;  // ticks
  INT32 countdown;
};

class CTimerService final : public PoolAllocated, public CTicker {
 public:
  // Created on first use, taking an application ticker of 100 ms.
  static CTimerService *GetInstance();
  // A callback timer calling object->OnTick every `period` ticks; its
  // identifier, or kNoTimer when all 64 are taken.
  UINT32 AddCallbackTimer(CTicker *object, INT32 period);
  // Stops the timer an identifier names; identifiers of no entry are
  // ignored.
  VOID CancelTimer(UINT32 id);
  // One 100-ms tick: counts every active timer down and fires those due.
  VOID Tick();
  VOID OnTick() override { Tick(); }

  VIEW_TIMER viewTimers[kGuiTimerCount] = {};
  CALLBACK_TIMER callbackTimers[kGuiTimerCount] = {};
  INT32 tickerIndex = -1;  // the application ticker taken, -1 when none was free
};

extern CTimerService *gTimerService;
