// The GUI's time base: milliseconds from the processor's time-stamp
// counter, whose frequency is measured once against Stall.
#pragma once

#include "uefi/uefi.h"

// Counter ticks per second, measured on first use and then cached; 0 when
// the counter does not advance.
UINT64 GetTscFrequency();
// The driver's unload: the next use measures again.
VOID ForgetTscFrequency();
// A counter value in milliseconds (0 while the frequency is unknown).
UINT64 TscToMilliseconds(UINT64 counter);
// A counter value in nanoseconds, for the drag tracker's velocities.
UINT64 TscToNanoseconds(UINT64 counter);
// The time base now, in milliseconds.
UINT64 GuiMilliseconds();
