// The two small interfaces through which the main loop drives other
// objects: tickers, run every period, and loop callbacks, run on the
// frame, present and animation passes.
#pragma once

#include "driver_runtime.h"
#include "uefi/uefi.h"

// GUI_LOOP_CALLBACK_TYPE
constexpr UINT32 GUI_LOOP_PREPARE_FRAME = 1;
constexpr UINT32 GUI_LOOP_DRAW_AND_PRESENT = 2;
constexpr UINT32 GUI_LOOP_ANIMATION_TICK = 3;

// A ticker of the application, and the object of a callback timer.
class CTicker {
 public:
  virtual VOID OnTick() = 0;

 protected:
  ~CTicker() = default;
};

class CLoopCallback {
 public:
  virtual VOID OnLoopCallback(UINT32 type, UINT32 value) = 0;

 protected:
  ~CLoopCallback() = default;
};
