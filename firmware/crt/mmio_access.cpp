// Memory-mapped register access on real firmware: plain volatile loads and
// stores of the given width at the physical address (identity-mapped in
// boot services).
#include "cpu_access.h"

template <typename T>
static T Read(UINTN address) {
  return *reinterpret_cast<volatile T *>(address);
}

template <typename T>
static T Write(UINTN address, T value) {
  *reinterpret_cast<volatile T *>(address) = value;
  return value;
}

UINT8 MmioRead8(UINTN address) { return Read<UINT8>(address); }
UINT16 MmioRead16(UINTN address) { return Read<UINT16>(address); }
UINT32 MmioRead32(UINTN address) { return Read<UINT32>(address); }
UINT64 MmioRead64(UINTN address) { return Read<UINT64>(address); }
UINT8 MmioWrite8(UINTN address, UINT8 value) { return Write(address, value); }
UINT16 MmioWrite16(UINTN address, UINT16 value) { return Write(address, value); }
UINT32 MmioWrite32(UINTN address, UINT32 value) { return Write(address, value); }
UINT64 MmioWrite64(UINTN address, UINT64 value) { return Write(address, value); }
