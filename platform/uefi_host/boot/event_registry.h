// The event records shared by the event, TPL and timer files. Events are
// handed out as opaque ids that never point at memory, so a stale or foreign
// EFI_EVENT is detected by lookup instead of being dereferenced.
#pragma once

#include <cstdint>
#include <vector>

#include "uefi/uefi.h"

namespace host_boot {

struct EventRecord {
  UINT32 type;
  EFI_TPL notifyTpl;
  EFI_EVENT_NOTIFY notify;
  VOID *context;
  bool inGroup;
  EFI_GUID group;
  uint32_t signalCount;
  bool queued;  // its notify waits in the queue of its TPL
  // Timer state, meaningful with EVT_TIMER.
  bool timerArmed;
  uint64_t due;
  uint64_t period;  // 0 for a relative timer
  uint64_t armOrder;
};

// Null when `event` is not a live event. The record may move or vanish as
// soon as a notify function runs, so callers look it up again afterwards.
EventRecord *FindEvent(EFI_EVENT event);
// Live events, in creation order.
std::vector<EFI_EVENT> EventList();

}  // namespace host_boot
