// GetRtcRandom32: a 32-bit value from the real-time clock, for the PPP
// magic numbers and the DNS query ids.
#include "driver_runtime.h"
#include "net_random.h"

UINT32 GetRtcRandom32() {
  EFI_TIME time = {};
  if (gRT == nullptr || EFI_ERROR(gRT->GetTime(&time, nullptr))) return 0;
  UINT32 value = (static_cast<UINT32>(255 - time.Hour) << 24) | (static_cast<UINT32>(time.Day) << 16) |
                 (static_cast<UINT32>(time.Minute) << 8) | time.Second;
  return value ^ (static_cast<UINT32>(time.Year) << 7) ^ time.Nanosecond;
}
