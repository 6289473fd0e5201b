// Handle and protocol searches: LocateHandle with its size probe,
// LocateHandleBuffer, LocateProtocol (first instance, or the next one a
// registration has seen installed) and LocateDevicePath (longest prefix).
#include <cstring>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"

namespace host_boot {

size_t DevicePathInstanceSize(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr) return SIZE_MAX;
  const auto *bytes = reinterpret_cast<const UINT8 *>(path);
  size_t size = 0;
  for (;;) {
    if (size + sizeof(EFI_DEVICE_PATH_PROTOCOL) > kMaxDevicePathBytes) return SIZE_MAX;
    const auto *node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(bytes + size);
    size_t length = node->Length[0] | (static_cast<size_t>(node->Length[1]) << 8);
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return SIZE_MAX;
    if (node->Type == END_DEVICE_PATH_TYPE) return size;
    size += length;
  }
}

// Fills `buffer` with the handles a search finds. A buffer too small gives
// EFI_BUFFER_TOO_SMALL and the size needed; no match gives EFI_NOT_FOUND.
// ByRegisterNotify returns one handle per successful call: those present at
// the registration first, then each one installed since.
EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *protocol, VOID *key, UINTN *size,
                               EFI_HANDLE *buffer) {
  if (size == nullptr || (*size > 0 && buffer == nullptr)) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> found;
  switch (type) {
    case AllHandles:
      found = AllHandleList();
      break;
    case ByProtocol:
      if (protocol == nullptr) return EFI_INVALID_PARAMETER;
      found = HandlesWithProtocol(*protocol);
      break;
    case ByRegisterNotify: {
      if (key == nullptr) return EFI_INVALID_PARAMETER;
      EFI_HANDLE next = nullptr;
      EFI_STATUS status = NextNotifiedHandle(key, false, &next, nullptr);
      if (status == EFI_INVALID_PARAMETER) return status;
      if (status == EFI_SUCCESS) found.push_back(next);
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  UINTN needed = found.size() * sizeof(EFI_HANDLE);
  if (needed == 0) {
    *size = 0;
    return EFI_NOT_FOUND;
  }
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(buffer, found.data(), needed);
  *size = needed;
  if (type == ByRegisterNotify) {
    EFI_HANDLE taken = nullptr;
    NextNotifiedHandle(key, true, &taken, nullptr);
  }
  return EFI_SUCCESS;
}

// LocateHandle into a pool buffer the caller frees; *count is the number of
// handles. EFI_NOT_FOUND leaves *buffer null and *count 0.
EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *protocol, VOID *key,
                                     UINTN *count, EFI_HANDLE **buffer) {
  if (count == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  *count = 0;
  *buffer = nullptr;
  UINTN size = 0;
  EFI_STATUS status = LocateHandle(type, protocol, key, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  auto *list = static_cast<EFI_HANDLE *>(CallerPoolAllocate(size));
  if (list == nullptr) return EFI_OUT_OF_RESOURCES;
  status = LocateHandle(type, protocol, key, &size, list);
  if (EFI_ERROR(status)) {
    FreePool(list);
    return status;
  }
  *buffer = list;
  *count = size / sizeof(EFI_HANDLE);
  return EFI_SUCCESS;
}

// The first installed instance of `protocol`, or with a registration key the
// next instance installed since the last such call (EFI_NOT_FOUND if none).
EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *protocol, VOID *registration, VOID **interface) {
  if (protocol == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  *interface = nullptr;
  if (registration != nullptr) {
    EFI_HANDLE handle = nullptr;
    return NextNotifiedHandle(registration, true, &handle, interface);
  }
  return FirstInstalledInterface(*protocol, interface) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Finds the handle carrying `protocol` whose device path is the longest
// prefix of *path, and moves *path past that prefix. EFI_NOT_FOUND when none
// matches; EFI_INVALID_PARAMETER for null arguments or a malformed path.
EFI_STATUS EFIAPI LocateDevicePath(const EFI_GUID *protocol, EFI_DEVICE_PATH_PROTOCOL **path, EFI_HANDLE *device) {
  if (protocol == nullptr || path == nullptr || *path == nullptr || device == nullptr) return EFI_INVALID_PARAMETER;
  size_t sourceSize = DevicePathInstanceSize(*path);
  if (sourceSize == SIZE_MAX) return EFI_INVALID_PARAMETER;
  EFI_HANDLE best = nullptr;
  size_t bestSize = 0;
  for (EFI_HANDLE handle : HandlesWithProtocol(*protocol)) {
    VOID *own = nullptr;
    if (!HandleHasProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID, &own) || own == nullptr) continue;
    size_t size = DevicePathInstanceSize(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(own));
    if (size == SIZE_MAX || size > sourceSize) continue;
    if (memcmp(own, *path, size) != 0) continue;
    if (best == nullptr || size > bestSize) {
      best = handle;
      bestSize = size;
    }
  }
  if (best == nullptr) return EFI_NOT_FOUND;
  *device = best;
  *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(*path) + bestSize);
  return EFI_SUCCESS;
}

}  // namespace host_boot
