// The one clock of the host firmware, in 100 ns units since start. Virtual
// by default: it moves only when a test advances it, on Stall, inside
// WaitForEvent and by the cost of each poll (kHostPollCost), and every timer
// falling due on the way fires in order. In
// real-time mode it follows the host's monotonic clock.
#include <time.h>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

struct ClockState {
  bool realTime = false;
  uint64_t virtualNow = 0;
  uint64_t hostBase = 0;   // host monotonic time at start
  uint64_t realOffset = 0;  // time skipped forward by HostClockAdvance
};
ClockState gClock;

uint64_t HostMonotonic() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 10000000ULL + static_cast<uint64_t>(now.tv_nsec) / 100;
}

}  // namespace

// Starts the clock at 0 in the mode the configuration asks for.
void ClockStart(const HostFirmwareConfig &config) {
  gClock = ClockState{};
  gClock.realTime = config.realTime;
  gClock.hostBase = HostMonotonic();
  WaitAccountingStart();
}

bool ClockIsRealTime() { return gClock.realTime; }

// Switches between real and virtual time without moving the clock: the
// virtual clock goes on from the real one's reading, and back.
void ClockSwitchMode(bool realTime) {
  uint64_t now = ClockNow();
  gClock.realTime = realTime;
  if (realTime) {
    gClock.hostBase = HostMonotonic() - now;
    gClock.realOffset = 0;
  } else {
    gClock.virtualNow = now;
  }
}

uint64_t ClockNow() {
  if (!gClock.realTime) return gClock.virtualNow;
  return HostMonotonic() - gClock.hostBase + gClock.realOffset;
}

// Moves the clock to `target` (never backwards), firing each timer due on the
// way at its own due time. Notify functions may themselves stall or advance.
void ClockAdvanceTo(uint64_t target) {
  if (gClock.realTime) {
    uint64_t now = ClockNow();
    if (target > now) gClock.realOffset += target - now;
    FireDueTimers(ClockNow());
    return;
  }
  uint64_t due = 0;
  while (NextTimerDue(&due) && due <= target) {
    if (due > gClock.virtualNow) gClock.virtualNow = due;
    FireDueTimers(gClock.virtualNow);
  }
  if (target > gClock.virtualNow) gClock.virtualNow = target;
}

// Waits `microseconds`: really in real-time mode, by moving the virtual
// clock otherwise; timers due meanwhile fire.
EFI_STATUS EFIAPI Stall(UINTN microseconds) {
  uint64_t ticks = microseconds > UINT64_MAX / 10 ? UINT64_MAX : microseconds * 10;
  if (gClock.realTime && microseconds <= 100) {
    uint64_t end = HostMonotonic() + ticks;
    while (HostMonotonic() < end) {
    }
    HostClockPoll();
    return EFI_SUCCESS;
  }
  if (gClock.realTime) {
    struct timespec pause = {static_cast<time_t>(microseconds / 1000000),
                             static_cast<long>((microseconds % 1000000) * 1000)};
    nanosleep(&pause, nullptr);
    HostClockPoll();
    return EFI_SUCCESS;
  }
  uint64_t now = ClockNow();
  ClockAdvanceTo(ticks > UINT64_MAX - now ? UINT64_MAX : now + ticks);
  return EFI_SUCCESS;
}

}  // namespace host_boot

uint64_t HostClockNow() { return host_boot::ClockNow(); }

void HostClockAdvance(uint64_t hundredNanoseconds) {
  uint64_t now = host_boot::ClockNow();
  host_boot::ClockAdvanceTo(hundredNanoseconds > UINT64_MAX - now ? UINT64_MAX : now + hundredNanoseconds);
}

void HostClockSetRealTime(bool realTime) {
  if (!HostFirmwareRunning() || realTime == host_boot::ClockIsRealTime()) return;
  host_boot::ClockSwitchMode(realTime);
}

void HostPollSpin() {
  if (!HostFirmwareRunning() || host_boot::ClockIsRealTime()) return;
  HostClockAdvance(kHostPollCost);
}

void HostClockPoll() {
  if (!HostFirmwareRunning()) return;
  host_boot::FireDueTimers(host_boot::ClockNow());
}
