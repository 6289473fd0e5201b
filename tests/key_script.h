// Keys typed on a timer in virtual time, the way a person answers a box
// that waits for them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "driver_runtime.h"
#include "uefi_host/console/host_console.h"

// Types one key every `period` of virtual time from a timer, the way a
// person answers a box; `onFirstTick` runs before the first key, while the
// box is on screen.
class KeyScript {
 public:
  void Start(std::vector<HostKey> keys, std::function<void()> onFirstTick = nullptr, uint64_t period = 2000000) {
    keys_ = std::move(keys);
    onFirstTick_ = std::move(onFirstTick);
    next_ = 0;
    ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Tick, this, &event_), EFI_SUCCESS);
    ASSERT_EQ(gBS->SetTimer(event_, TimerPeriodic, period), EFI_SUCCESS);
  }
  void Stop() {
    if (event_ != nullptr) gBS->CloseEvent(event_);
    event_ = nullptr;
  }
  size_t Typed() const { return next_; }

 private:
  static VOID EFIAPI Tick(EFI_EVENT, VOID *context) {
    KeyScript *self = static_cast<KeyScript *>(context);
    if (self->next_ == 0 && self->onFirstTick_) self->onFirstTick_();
    if (self->next_ < self->keys_.size()) HostConsoleQueueKey(self->keys_[self->next_++]);
  }
  std::vector<HostKey> keys_;
  std::function<void()> onFirstTick_;
  size_t next_ = 0;
  EFI_EVENT event_ = nullptr;
};

inline const HostKey kEnter = {0, u'\r', 0, 0};
inline const HostKey kEsc = {0x17, 0, 0, 0};
inline const HostKey kLeft = {0x04, 0, 0, 0};
inline const HostKey kRight = {0x03, 0, 0, 0};
