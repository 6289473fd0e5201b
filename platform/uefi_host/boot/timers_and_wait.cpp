// Timer events against the host clock, and WaitForEvent. In virtual time a
// wait moves the clock straight to the next timer due, so no test sleeps; a
// wait that nothing can end ends the run as the hang it would be.
#include <time.h>

#include <cstdio>

#include "boot/boot_internal.h"
#include "boot/event_registry.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

// The "next timer tick" of a zero trigger time: 1 ms.
constexpr uint64_t kTimerTick = 10000;
uint64_t gArmOrder = 0;

// Waits that end only because one of their timers ran out, one after the
// other, are one wait to the hang limit: a loop that waits for a key in
// short steps and never gets one hangs as surely as one long wait.
struct TimedOutWaits {
  bool running = false;
  uint64_t since = 0;  // when the first of them began
};
TimedOutWaits gTimedOut;

// The armed timer due first (ties go to the one armed first), or null.
EFI_EVENT EarliestTimer(uint64_t *due) {
  EFI_EVENT best = nullptr;
  uint64_t bestDue = 0;
  uint64_t bestOrder = 0;
  for (EFI_EVENT id : EventList()) {
    EventRecord *event = FindEvent(id);
    if (!event->timerArmed) continue;
    if (best == nullptr || event->due < bestDue || (event->due == bestDue && event->armOrder < bestOrder)) {
      best = id;
      bestDue = event->due;
      bestOrder = event->armOrder;
    }
  }
  if (best != nullptr) *due = bestDue;
  return best;
}

}  // namespace

// Arms, re-arms or cancels the timer of a timer event; `triggerTime` is in
// 100 ns units, and 0 means the next tick. EFI_INVALID_PARAMETER for an
// unknown event, one without EVT_TIMER, or an unknown delay type.
EFI_STATUS EFIAPI SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime) {
  EventRecord *record = FindEvent(event);
  if (record == nullptr || (record->type & EVT_TIMER) == 0 || type > TimerRelative) return EFI_INVALID_PARAMETER;
  if (type == TimerCancel) {
    record->timerArmed = false;
    return EFI_SUCCESS;
  }
  uint64_t delay = triggerTime == 0 ? kTimerTick : triggerTime;
  uint64_t now = ClockNow();
  record->timerArmed = true;
  record->due = delay > UINT64_MAX - now ? UINT64_MAX : now + delay;
  record->period = type == TimerPeriodic ? delay : 0;
  record->armOrder = ++gArmOrder;
  return EFI_SUCCESS;
}

bool NextTimerDue(uint64_t *due) { return EarliestTimer(due) != nullptr; }

void WaitAccountingStart() { gTimedOut = TimedOutWaits{}; }

// Signals each timer due by `now`, earliest first. A periodic timer is
// rescheduled one period on; ticks it missed entirely (real-time mode, a
// long stall) are skipped rather than fired in a burst.
void FireDueTimers(uint64_t now) {
  uint64_t due = 0;
  for (EFI_EVENT id = EarliestTimer(&due); id != nullptr && due <= now; id = EarliestTimer(&due)) {
    EventRecord *event = FindEvent(id);
    if (event->period == 0) {
      event->timerArmed = false;
    } else {
      event->due += event->period;
      if (event->due <= now) event->due = now + event->period;
    }
    SignalEventInternal(id);
  }
}

// Names the events of a wait for the message of a hang.
static void DescribeEvents(UINTN count, const EFI_EVENT *events, char *text, size_t size) {
  size_t used = 0;
  text[0] = 0;
  for (UINTN i = 0; i < count && used + 24 < size; ++i) {
    int wrote = snprintf(text + used, size - used, "%s%p", i == 0 ? "" : ", ", events[i]);
    if (wrote < 0) break;
    used += static_cast<size_t>(wrote);
  }
  if (count != 0 && used + 24 >= size) snprintf(text + used, size - used, ", ...");
}

// Waits until one of `events` is signalled and gives its index. Only at
// TPL_APPLICATION (else EFI_UNSUPPORTED). A notify-signal or unknown event
// gives EFI_INVALID_PARAMETER with its index. In virtual time, when no timer
// is left that could end the wait, or the configured limit of virtual time
// has passed (in this wait, or in a run of waits that each ended because a
// timer of theirs ran out), the wait would never end on real firmware: the
// run ends, naming the events waited on.
EFI_STATUS EFIAPI WaitForEvent(UINTN count, EFI_EVENT *events, UINTN *index) {
  if (count == 0 || events == nullptr || index == nullptr) return EFI_INVALID_PARAMETER;
  if (CurrentTpl() != TPL_APPLICATION) return EFI_UNSUPPORTED;
  uint64_t start = ClockNow();
  // The limit counts from the first of a run of waits that timed out.
  uint64_t quietSince = gTimedOut.running ? gTimedOut.since : start;
  for (;;) {
    for (UINTN i = 0; i < count; ++i) {
      EFI_STATUS status = CheckEventWithoutSpin(events[i]);
      if (status != EFI_NOT_READY) {
        const EventRecord *event = FindEvent(events[i]);
        bool timedOut = status == EFI_SUCCESS && event != nullptr && (event->type & EVT_TIMER) != 0;
        if (timedOut && !gTimedOut.running) gTimedOut = TimedOutWaits{true, start};
        if (!timedOut) gTimedOut = TimedOutWaits{};
        *index = i;
        return status;
      }
    }
    if (ClockIsRealTime()) {
      struct timespec pause = {0, 1000000};
      nanosleep(&pause, nullptr);
      HostClockPoll();
      continue;
    }
    uint64_t due = 0;
    if (!NextTimerDue(&due)) {
      char names[512];
      DescribeEvents(count, events, names, sizeof(names));
      HostEndRun("WaitForEvent hangs: no timer is armed, so nothing can signal its %llu event(s) [%s]",
                 static_cast<unsigned long long>(count), names);
    }
    if (due - start > Config().virtualWaitLimit) {
      char names[512];
      DescribeEvents(count, events, names, sizeof(names));
      HostEndRun("WaitForEvent hangs: none of its %llu event(s) [%s] was signalled in %llu x 100 ns of virtual time",
                 static_cast<unsigned long long>(count), names,
                 static_cast<unsigned long long>(Config().virtualWaitLimit));
    }
    if (due - quietSince > Config().virtualWaitLimit) {
      char names[512];
      DescribeEvents(count, events, names, sizeof(names));
      HostEndRun("WaitForEvent hangs: its waits have ended only by their timers for %llu x 100 ns of virtual time "
                 "(now waiting on %llu event(s) [%s])",
                 static_cast<unsigned long long>(Config().virtualWaitLimit), static_cast<unsigned long long>(count),
                 names);
    }
    ClockAdvanceTo(due);
  }
}

}  // namespace host_boot
