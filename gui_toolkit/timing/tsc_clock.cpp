// Counter to time conversion. The remainder is shifted down before it is
// scaled so that the product stays within 64 bits for any frequency.
#include "tsc_clock.h"

#include "cpu_access.h"
#include "driver_runtime.h"

namespace {

UINT64 gTscFrequency = 0;

// Index of the highest set bit; -1 for 0.
INT32 HighestBit(UINT64 value) {
  INT32 bit = -1;
  while (value != 0) {
    value >>= 1;
    ++bit;
  }
  return bit;
}

// counter / frequency in units of 1 / unitsPerSecond seconds.
UINT64 TscToUnits(UINT64 counter, UINT64 unitsPerSecond) {
  UINT64 f = GetTscFrequency();
  if (f == 0) return 0;
  UINT64 whole = counter / f, rem = counter % f;
  // rem < 2^(bit + 1) and unitsPerSecond < 2^(scaleBits): keep the sum at 63.
  INT32 shift = HighestBit(rem) + 1 + HighestBit(unitsPerSecond) + 1 - 63;
  if (shift < 0) shift = 0;
  UINT64 divisor = f >> shift;
  if (divisor == 0) return whole * unitsPerSecond;
  return whole * unitsPerSecond + ((rem >> shift) * unitsPerSecond) / divisor;
}

}  // namespace

UINT64 GetTscFrequency() {
  if (gTscFrequency == 0 && gBS != nullptr) {
    UINT64 start = AsmReadTsc();
    gBS->Stall(1000);
    UINT64 end = AsmReadTsc();
    gTscFrequency = end > start ? (end - start) * 1000 : 0;
  }
  return gTscFrequency;
}

VOID ForgetTscFrequency() { gTscFrequency = 0; }

UINT64 TscToMilliseconds(UINT64 counter) { return TscToUnits(counter, 1000); }

UINT64 TscToNanoseconds(UINT64 counter) { return TscToUnits(counter, 1000000000ULL); }

// The frequency is measured (a Stall) before the counter is read, so that
// the first value is not left behind by the measurement.
UINT64 GuiMilliseconds() {
  GetTscFrequency();
  return TscToMilliseconds(AsmReadTsc());
}
