// InstallMultipleProtocolInterfaces and UninstallMultipleProtocolInterfaces:
// variadic (GUID, interface) pairs ended by a null GUID, read with the
// Microsoft x64 va_list because callers use the firmware calling convention.
// Both are all-or-nothing.
#include <algorithm>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

// More pairs than this means the terminating null was forgotten.
constexpr size_t kMaxPairs = 64;

struct Pair {
  const EFI_GUID *protocol;
  VOID *interface;
};

// True when another handle already has exactly this device path.
bool DevicePathTaken(VOID *interface) {
  auto *path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(interface);
  if (path == nullptr) return false;
  EFI_HANDLE owner = nullptr;
  if (EFI_ERROR(LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID, &path, &owner))) return false;
  return path->Type == END_DEVICE_PATH_TYPE && path->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

}  // namespace

// Installs every pair on *handle (a new handle when null), with notifies held
// back until all are in. On any failure the ones installed are removed again,
// a handle created here is dropped and *handle is left null. A device path
// that another handle already has gives EFI_ALREADY_STARTED.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *handle, ...) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<Pair> pairs;
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, handle);
  for (;;) {
    auto *protocol = __builtin_va_arg(args, const EFI_GUID *);
    if (protocol == nullptr || pairs.size() == kMaxPairs) break;
    pairs.push_back(Pair{protocol, __builtin_va_arg(args, VOID *)});
  }
  __builtin_ms_va_end(args);
  if (pairs.size() == kMaxPairs) return EFI_INVALID_PARAMETER;

  EFI_TPL old = RaiseTpl(std::max<EFI_TPL>(CurrentTpl(), TPL_NOTIFY));
  EFI_HANDLE original = *handle;
  EFI_STATUS status = EFI_SUCCESS;
  size_t installed = 0;
  for (; installed < pairs.size(); ++installed) {
    const Pair &pair = pairs[installed];
    if (*pair.protocol == EFI_DEVICE_PATH_PROTOCOL_GUID && DevicePathTaken(pair.interface)) {
      status = EFI_ALREADY_STARTED;
      break;
    }
    status = InstallProtocolInterface(handle, pair.protocol, EFI_NATIVE_INTERFACE, pair.interface);
    if (EFI_ERROR(status)) break;
  }
  if (EFI_ERROR(status)) {
    while (installed > 0) {
      --installed;
      UninstallProtocolInterface(*handle, pairs[installed].protocol, pairs[installed].interface);
    }
    *handle = original;
  }
  RestoreTpl(old);
  return status;
}

// Removes every pair from `handle`. If one cannot be removed, the ones already
// removed are installed again and EFI_INVALID_PARAMETER is returned.
EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...) {
  std::vector<Pair> pairs;
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, handle);
  for (;;) {
    auto *protocol = __builtin_va_arg(args, const EFI_GUID *);
    if (protocol == nullptr || pairs.size() == kMaxPairs) break;
    pairs.push_back(Pair{protocol, __builtin_va_arg(args, VOID *)});
  }
  __builtin_ms_va_end(args);
  if (pairs.size() == kMaxPairs || !HandleIsValid(handle)) return EFI_INVALID_PARAMETER;

  // Checked first, so a failure below can only be a refused release, which
  // leaves that protocol, and so the handle, in place for the rollback.
  for (const Pair &pair : pairs) {
    VOID *current = nullptr;
    if (!HandleHasProtocol(handle, *pair.protocol, &current) || current != pair.interface) {
      return EFI_INVALID_PARAMETER;
    }
  }
  size_t removed = 0;
  for (; removed < pairs.size(); ++removed) {
    if (EFI_ERROR(UninstallProtocolInterface(handle, pairs[removed].protocol, pairs[removed].interface))) break;
  }
  if (removed == pairs.size()) return EFI_SUCCESS;
  while (removed > 0) {
    --removed;
    InstallProtocolInterface(&handle, pairs[removed].protocol, EFI_NATIVE_INTERFACE, pairs[removed].interface);
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace host_boot
