// Names of EFI_STATUS values for "%r".
#include "engine_utility.h"

namespace {

constexpr EFI_STATUS kBit62 = 0x4000000000000000ULL;
constexpr EFI_STATUS kBit61 = 0x2000000000000000ULL;
constexpr EFI_STATUS kCodeMask = kBit61 - 1;

const CHAR8 *const kErrorNames[] = {
    nullptr,
    "EFI_LOAD_ERROR",
    "EFI_INVALID_PARAMETER",
    "EFI_UNSUPPORTED",
    "EFI_BAD_BUFFER_SIZE",
    "EFI_BUFFER_TOO_SMALL",
    "EFI_NOT_READY",
    "EFI_DEVICE_ERROR",
    "EFI_WRITE_PROTECTED",
    "EFI_OUT_OF_RESOURCES",
    "EFI_VOLUME_CORRUPTED",
    "EFI_VOLUME_FULL",
    "EFI_NO_MEDIA",
    "EFI_MEDIA_CHANGED",
    "EFI_NOT_FOUND",
    "EFI_ACCESS_DENIED",
    "EFI_NO_RESPONSE",
    "EFI_NO_MAPPING",
    "EFI_TIMEOUT",
    "EFI_NOT_STARTED",
    "EFI_ALREADY_STARTED",
    "EFI_ABORTED",
    "EFI_ICMP_ERROR",
    "EFI_TFTP_ERROR",
    "EFI_PROTOCOL_ERROR",
    "EFI_INCOMPATIBLE_VERSION",
    "EFI_SECURITY_VIOLATION",
    "EFI_CRC_ERROR",
    "EFI_END_OF_MEDIA",
    "EFI_UNDEFINED_29",
    "EFI_UNDEFINED_30",
};
const CHAR8 *const kInterruptErrorNames[] = {"EFI_INTERRUPT_PENDING", "EFI_REQUEST_UNLOAD_IMAGE",
                                             "EFI_NOT_AVAILABLE_YET"};
const CHAR8 *const kDatabaseErrorNames[] = {nullptr, "EFI_DBE_EOF", "EFI_DBE_BOF"};
const CHAR8 *const kWarningNames[] = {nullptr, "EFI_WARN_UNKNOWN_GLYPH", "EFI_WARN_DELETE_FAILURE",
                                      "EFI_WARN_WRITE_FAILURE", "EFI_WARN_BUFFER_TOO_SMALL"};
const CHAR8 *const kInterruptWarningNames[] = {"EFI_WARN_INTERRUPT_SOURCE_PENDING",
                                               "EFI_WARN_INTERRUPT_SOURCE_QUIESCED"};

// The name of `code` in a range's table, null past its end.
template <UINTN N>
const CHAR8 *Pick(const CHAR8 *const (&names)[N], EFI_STATUS code) {
  return code < N ? names[code] : nullptr;
}

}  // namespace

// StatusName: bit 63 marks errors; bits 61 and 62 pick the interrupt and the
// database ranges; the low 61 bits are the code within a range. Returns the
// name, or null for a code without one.
const CHAR8 *StatusName(EFI_STATUS status) {
  if (status == EFI_SUCCESS) return "EFI_SUCCESS";
  EFI_STATUS code = status & kCodeMask;
  if (EFI_ERROR(status)) {
    if (status & kBit61) return Pick(kInterruptErrorNames, code);
    if (status & kBit62) return Pick(kDatabaseErrorNames, code);
    return Pick(kErrorNames, code);
  }
  if (status & kBit61) return Pick(kInterruptWarningNames, code);
  if (status & kBit62) return nullptr;
  return Pick(kWarningNames, code);
}
