// Small boot services: CRC-32, memory copy and fill, the watchdog (recorded,
// never fired), the monotonic count, and ExitBootServices, which a host run
// does not support.
#include <cstdio>
#include <cstring>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

HostWatchdogState gWatchdog{};
UINT64 gMonotonic = 0;

}  // namespace

UINT32 Crc32(const void *data, size_t size) {
  static UINT32 table[256];
  static bool ready = false;
  if (!ready) {
    for (UINT32 i = 0; i < 256; ++i) {
      UINT32 c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  const auto *bytes = static_cast<const UINT8 *>(data);
  UINT32 crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Standard CRC-32 of `size` bytes at `data` into *crc. EFI_INVALID_PARAMETER
// for a null pointer or a size of 0.
EFI_STATUS EFIAPI CalculateCrc32(VOID *data, UINTN size, UINT32 *crc) {
  if (data == nullptr || crc == nullptr || size == 0) return EFI_INVALID_PARAMETER;
  *crc = Crc32(data, size);
  return EFI_SUCCESS;
}

// Copies `length` bytes; the ranges may overlap. Null pointers copy nothing.
VOID EFIAPI CopyMem(VOID *destination, VOID *source, UINTN length) {
  if (length == 0 || destination == nullptr || source == nullptr) return;
  memmove(destination, source, length);
}

// Fills `size` bytes with `value`. A null buffer fills nothing.
VOID EFIAPI SetMem(VOID *buffer, UINTN size, UINT8 value) {
  if (size == 0 || buffer == nullptr) return;
  memset(buffer, value, size);
}

// Records the watchdog setting (timeout in seconds, 0 disables) against the
// clock; tests read it back. A data size without data is refused.
EFI_STATUS EFIAPI SetWatchdogTimer(UINTN timeout, UINT64 code, UINTN dataSize, CHAR16 *data) {
  if (dataSize != 0 && data == nullptr) return EFI_INVALID_PARAMETER;
  gWatchdog.timeoutSeconds = timeout;
  gWatchdog.code = code;
  gWatchdog.armedAt = ClockNow();
  ++gWatchdog.setCount;
  return EFI_SUCCESS;
}

// The next value of a count that only grows. EFI_INVALID_PARAMETER for null.
EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64 *count) {
  if (count == nullptr) return EFI_INVALID_PARAMETER;
  *count = gMonotonic++;
  return EFI_SUCCESS;
}

// The driver under test never leaves boot services on the host.
EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE image, UINTN mapKey) {
  (void)image;
  (void)mapKey;
  fprintf(stderr, "host boot: ExitBootServices is not supported on the host\n");
  return EFI_UNSUPPORTED;
}

void MiscStop() {
  gWatchdog = HostWatchdogState{};
  gMonotonic = 0;
}

}  // namespace host_boot

HostWatchdogState HostWatchdog() { return host_boot::gWatchdog; }

bool HostWatchdogExpired() {
  const HostWatchdogState &w = host_boot::gWatchdog;
  if (w.timeoutSeconds == 0) return false;
  return host_boot::ClockNow() - w.armedAt >= static_cast<uint64_t>(w.timeoutSeconds) * 10000000ULL;
}
