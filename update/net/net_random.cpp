// GetRtcRandom32: a 32-bit value from the real-time clock, for the PPP
// magic numbers and the DNS query ids.
#include "driver_runtime.h"
#include "net_random.h"
#include "uefi/protocols/rng.h"

UINT32 GetRtcRandom32() {
  EFI_TIME time = {};
  if (gRT == nullptr || EFI_ERROR(gRT->GetTime(&time, nullptr))) return 0;
  UINT32 value = (static_cast<UINT32>(255 - time.Hour) << 24) | (static_cast<UINT32>(time.Day) << 16) |
                 (static_cast<UINT32>(time.Minute) << 8) | time.Second;
  return value ^ (static_cast<UINT32>(time.Year) << 7) ^ time.Nanosecond;
}

EFI_STATUS NetRandomBytes(UINT8 *bytes, UINTN count) {
  EFI_RNG_PROTOCOL *rng = nullptr;
  if (gBS == nullptr || EFI_ERROR(gBS->LocateProtocol(&EFI_RNG_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&rng))) ||
      rng == nullptr)
    return EFI_NOT_FOUND;
  return rng->GetRNG(rng, nullptr, count, bytes);
}
