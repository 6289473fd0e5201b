// Memory-mapped register access on the real machine: plain volatile loads
// and stores, so the compiler neither merges nor drops them.
#include "cpu_access.h"

namespace {

template <typename T>
T Load(UINTN address) {
  return *reinterpret_cast<volatile T *>(address);
}
template <typename T>
T Store(UINTN address, T value) {
  *reinterpret_cast<volatile T *>(address) = value;
  return value;
}

}  // namespace

UINT8 MmioRead8(UINTN address) { return Load<UINT8>(address); }
UINT16 MmioRead16(UINTN address) { return Load<UINT16>(address); }
UINT32 MmioRead32(UINTN address) { return Load<UINT32>(address); }
UINT64 MmioRead64(UINTN address) { return Load<UINT64>(address); }
UINT8 MmioWrite8(UINTN address, UINT8 value) { return Store<UINT8>(address, value); }
UINT16 MmioWrite16(UINTN address, UINT16 value) { return Store<UINT16>(address, value); }
UINT32 MmioWrite32(UINTN address, UINT32 value) { return Store<UINT32>(address, value); }
UINT64 MmioWrite64(UINTN address, UINT64 value) { return Store<UINT64>(address, value); }
