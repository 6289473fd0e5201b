// The host firmware's Random Number Generator protocol: bytes from the
// host's kernel random source, offered as the raw algorithm (and as the
// default, when the caller names none).
#include <sys/random.h>

#include <cerrno>

#include "misc/host_misc.h"

namespace {

EFI_STATUS EFIAPI RngGetInfo(EFI_RNG_PROTOCOL *This, UINTN *RNGAlgorithmListSize, EFI_RNG_ALGORITHM *RNGAlgorithmList) {
  if (This == nullptr || RNGAlgorithmListSize == nullptr) return EFI_INVALID_PARAMETER;
  UINTN needed = sizeof(EFI_RNG_ALGORITHM);
  if (*RNGAlgorithmListSize < needed || RNGAlgorithmList == nullptr) {
    *RNGAlgorithmListSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  RNGAlgorithmList[0] = EFI_RNG_ALGORITHM_RAW;
  *RNGAlgorithmListSize = needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RngGetRng(EFI_RNG_PROTOCOL *This, EFI_RNG_ALGORITHM *RNGAlgorithm, UINTN RNGValueLength,
                            UINT8 *RNGValue) {
  if (This == nullptr || RNGValue == nullptr || RNGValueLength == 0) return EFI_INVALID_PARAMETER;
  if (RNGAlgorithm != nullptr && !(*RNGAlgorithm == EFI_RNG_ALGORITHM_RAW)) return EFI_UNSUPPORTED;
  UINTN done = 0;
  while (done < RNGValueLength) {
    ssize_t got = getrandom(RNGValue + done, RNGValueLength - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return EFI_NOT_READY;
    done += static_cast<UINTN>(got);
  }
  return EFI_SUCCESS;
}

EFI_RNG_PROTOCOL gRng = {RngGetInfo, RngGetRng};

}  // namespace

EFI_RNG_PROTOCOL *HostRandomNumberGenerator() { return &gRng; }
