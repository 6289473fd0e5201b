// A random number protocol over RDRAND, for a machine whose firmware
// offers none (QEMU without a virtio-rng device).
#include <cpuid.h>

#include "board_units.h"
#include "driver_runtime.h"
#include "uefi/protocols/rng.h"

namespace {

// RDRAND may fail while its source refills; a few retries are the
// processor maker's advice.
constexpr int kRdrandRetries = 10;
constexpr unsigned kCpuidRdrandBit = 1u << 30;

EFI_HANDLE gHandle;

bool HasRdrand() {
  unsigned eax, ebx, ecx, edx;
  // __get_cpuid returns 0 when the processor lacks leaf 1, and ecx is then not looked at.
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & kCpuidRdrandBit) != 0;
}

// The target attribute allows the instruction in this function alone; it may run only where
// HasRdrand is true, which the installer checks first.
__attribute__((target("rdrnd"))) bool Rdrand64(UINT64 *value) {
  for (int i = 0; i < kRdrandRetries; i++) {
    unsigned long long v;
    if (__builtin_ia32_rdrand64_step(&v)) {
      *value = v;
      return true;
    }
  }
  return false;
}

EFI_STATUS EFIAPI GetInfo(EFI_RNG_PROTOCOL *, UINTN *listSize, EFI_RNG_ALGORITHM *list) {
  if (listSize == nullptr) return EFI_INVALID_PARAMETER;
  // The usual two-call pattern: a caller may pass size 0 and no list to learn the size it needs.
  if (*listSize < sizeof(EFI_RNG_ALGORITHM)) {
    *listSize = sizeof(EFI_RNG_ALGORITHM);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  *listSize = sizeof(EFI_RNG_ALGORITHM);
  list[0] = EFI_RNG_ALGORITHM_RAW;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetRng(EFI_RNG_PROTOCOL *, EFI_RNG_ALGORITHM *algorithm, UINTN length, UINT8 *value) {
  if (value == nullptr || length == 0) return EFI_INVALID_PARAMETER;
  // A null algorithm asks for the default, which is the raw one here.
  if (algorithm != nullptr && !(*algorithm == EFI_RNG_ALGORITHM_RAW)) return EFI_UNSUPPORTED;
  for (UINTN at = 0; at < length;) {
    UINT64 word = 0;
    if (!Rdrand64(&word)) return EFI_DEVICE_ERROR;
    // Each word supplies up to eight bytes, low byte first: a length of 20 draws three words and
    // uses 8, 8 and 4 bytes.
    for (int i = 0; i < 8 && at < length; i++, at++) value[at] = static_cast<UINT8>(word >> (8 * i));
  }
  return EFI_SUCCESS;
}

EFI_RNG_PROTOCOL gRng = {GetInfo, GetRng};

}  // namespace

EFI_STATUS InstallBoardRngIfMissing() {
  // Checked before the search, which would otherwise find this driver's own protocol and report it
  // as another's.
  if (gHandle != nullptr) return EFI_SUCCESS;
  VOID *other = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&EFI_RNG_PROTOCOL_GUID, nullptr, &other))) return EFI_ALREADY_STARTED;
  if (!HasRdrand()) return EFI_UNSUPPORTED;
  return gBS->InstallMultipleProtocolInterfaces(&gHandle, &EFI_RNG_PROTOCOL_GUID, &gRng, nullptr);
}
