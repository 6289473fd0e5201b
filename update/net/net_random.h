// A 32-bit value from the real-time clock (no entropy source is assumed).
#pragma once

#include "uefi/uefi_base.h"

// ((255 - Hour) << 24 | Day << 16 | Minute << 8 | Second) XOR (Year << 7)
// XOR Nanosecond; 0 when the clock cannot be read.
UINT32 GetRtcRandom32();
