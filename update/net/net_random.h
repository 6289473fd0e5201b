// Random values of the network client.
#pragma once

#include "uefi/uefi_base.h"

// ((255 - Hour) << 24 | Day << 16 | Minute << 8 | Second) XOR (Year << 7)
// XOR Nanosecond; 0 when the clock cannot be read.
UINT32 GetRtcRandom32();

// `count` bytes from the platform's random number source (EFI_RNG_PROTOCOL);
// EFI_NOT_FOUND when the platform has none.
EFI_STATUS NetRandomBytes(UINT8 *bytes, UINTN count);
