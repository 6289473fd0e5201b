// The HII Database protocol: package lists, their export and listing, and
// package notifications. Keyboard layouts live in keyboard_layouts.cpp.
#include <cstring>

#include "config_string.h"
#include "driver_runtime.h"
#include "hii_internal.h"
#include "uefi/protocols/device_path.h"

namespace host_hii {

namespace {

// A device-path package for the driver handle's device path, when it has one.
bool DevicePathPackage(EFI_HANDLE driverHandle, Package *out) {
  VOID *interface = nullptr;
  if (driverHandle == nullptr || gBS->HandleProtocol(driverHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface) !=
                                     EFI_SUCCESS || interface == nullptr)
    return false;
  // The search for the end node stops after 64 KiB (0x10000 bytes). A path that is malformed
  // within that range gives size 0, and the list simply gets no device-path package.
  size_t size = DevicePathSize(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(interface), 0x10000);
  if (size == 0) return false;
  out->bytes.resize(sizeof(EFI_HII_PACKAGE_HEADER) + size);
  EFI_HII_PACKAGE_HEADER header;
  // The package length counts its own 4-byte header: a path made of just a 4-byte end node gives a
  // package of 8 bytes.
  header.Set(static_cast<UINT32>(out->bytes.size()), EFI_HII_PACKAGE_DEVICE_PATH);
  memcpy(out->bytes.data(), &header, sizeof(header));
  memcpy(out->bytes.data() + sizeof(header), interface, size);
  return true;
}

// PackageType and PackageGuid go together: a GUID only for GUID packages.
bool TypeAndGuidValid(UINT8 type, const EFI_GUID *guid) {
  // Both sides must agree: a GUID package without a GUID is refused, and so is a GUID passed with
  // any other type, EFI_HII_PACKAGE_TYPE_ALL included.
  return (type == EFI_HII_PACKAGE_TYPE_GUID) == (guid != nullptr);
}

// Adds the list; NEW_PACK notifications follow once every package is in, so
// a notify function can already export the whole list.
EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL *, const EFI_HII_PACKAGE_LIST_HEADER *packageList,
                                 EFI_HANDLE driverHandle, EFI_HII_HANDLE *handle) {
  HiiState *s = State();
  if (s == nullptr) return EFI_NOT_STARTED;
  if (packageList == nullptr || handle == nullptr) return EFI_INVALID_PARAMETER;
  // A list GUID may occur once in the database; a second list with the same GUID is refused before
  // anything is parsed.
  for (const auto &list : s->lists)
    if (list->guid == packageList->PackageListGuid) return EFI_INVALID_PARAMETER;
  auto list = std::make_unique<PackageList>();
  // Parsing fills a list that is not yet in the database, so a failure here leaves the database
  // and the caller's handle unchanged.
  EFI_STATUS status = ParsePackageList(packageList, &list->packages);
  if (EFI_ERROR(status)) return status;
  list->guid = packageList->PackageListGuid;
  list->driverHandle = driverHandle;
  Package devicePath;
  // The device path becomes the last package, so the notifications and the export loop treat it
  // like the ones the caller supplied.
  if (DevicePathPackage(driverHandle, &devicePath)) list->packages.push_back(std::move(devicePath));

  // The raw pointer is taken before the move empties the unique_ptr. It serves as the HII handle
  // and stays valid when the vector grows, because the vector moves the owning pointers and not
  // the PackageList itself.
  PackageList *added = list.get();
  s->lists.push_back(std::move(list));
  *handle = added;
  // A notify function may call back into this protocol and remove the list or change its packages.
  // FindList therefore runs before each access to the list, and the package count is read anew on
  // every pass.
  for (size_t i = 0; FindList(added) != nullptr && i < added->packages.size(); ++i)
    NotifyPackage(EFI_HII_DATABASE_NOTIFY_NEW_PACK, added, i);
  return EFI_SUCCESS;
}

// REMOVE_PACK notifications run while the packages are still in the list.
EFI_STATUS EFIAPI RemovePackageList(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE handle) {
  HiiState *s = State();
  PackageList *list = FindList(handle);
  if (list == nullptr) return EFI_NOT_FOUND;
  for (size_t i = 0; FindList(list) != nullptr && i < list->packages.size(); ++i)
    NotifyPackage(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, list, i);
  // The position is looked up by pointer after the notifications, since a notify function may have
  // added or removed lists. Erasing destroys the PackageList and ends the handle's life; if the
  // list is already gone, the loop finds nothing and the call still succeeds.
  for (auto it = s->lists.begin(); it != s->lists.end(); ++it)
    if (it->get() == list) {
      s->lists.erase(it);
      break;
    }
  return EFI_SUCCESS;
}

// Packages of every type (GUID packages: type and GUID) that the new list
// carries are removed from the old one, then the new ones are appended.
EFI_STATUS EFIAPI UpdatePackageList(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE handle,
                                    const EFI_HII_PACKAGE_LIST_HEADER *packageList) {
  if (packageList == nullptr) return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(handle);
  if (list == nullptr) return EFI_NOT_FOUND;
  // The new packages are parsed apart from the list, so a malformed update leaves the old packages
  // as they were.
  std::vector<Package> incoming;
  EFI_STATUS status = ParsePackageList(packageList, &incoming);
  if (EFI_ERROR(status)) return status;

  // One incoming package replaces every old package of its type: a single string package displaces
  // all old string packages. GUID packages must also match in GUID, so others of that type stay.
  // The lambda refers to incoming, so it must not be called once those packages have been moved
  // out.
  auto replaced = [&incoming](const Package &old) {
    for (const Package &p : incoming) {
      if (p.Type() != old.Type()) continue;
      if (p.Type() != EFI_HII_PACKAGE_TYPE_GUID || *p.Guid() == *old.Guid()) return true;
    }
    return false;
  };
  for (size_t i = 0; FindList(list) != nullptr && i < list->packages.size(); ++i)
    if (replaced(list->packages[i])) NotifyPackage(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, list, i);
  // A notify function may have removed the whole list; there is then nothing left to update.
  if (FindList(list) == nullptr) return EFI_SUCCESS;
  std::vector<Package> kept;
  for (Package &old : list->packages)
    if (!replaced(old)) kept.push_back(std::move(old));
  // Index of the first new package. If one of four old packages is replaced, three are kept and
  // the ADD_PACK notifications start at index 3, passing over the kept ones.
  size_t first = kept.size();
  for (Package &p : incoming) kept.push_back(std::move(p));
  list->packages = std::move(kept);
  for (size_t i = first; FindList(list) != nullptr && i < list->packages.size(); ++i)
    NotifyPackage(EFI_HII_DATABASE_NOTIFY_ADD_PACK, list, i);
  return EFI_SUCCESS;
}

// True when the list holds a matching package. Type ALL matches even a list without packages, and
// a null GUID compares types alone.
bool ListHasPackage(const PackageList &list, UINT8 type, const EFI_GUID *guid) {
  if (type == EFI_HII_PACKAGE_TYPE_ALL) return true;
  for (const Package &p : list.packages)
    if (p.Type() == type && (guid == nullptr || *p.Guid() == *guid)) return true;
  return false;
}

// Handles of the lists holding a package of the type (and GUID); the sizes
// are in bytes.
EFI_STATUS EFIAPI ListPackageLists(const EFI_HII_DATABASE_PROTOCOL *, UINT8 packageType, const EFI_GUID *packageGuid,
                                   UINTN *handleBufferLength, EFI_HII_HANDLE *handle) {
  HiiState *s = State();
  if (s == nullptr) return EFI_NOT_STARTED;
  // A zero length with a null array is allowed, as a query for the size. It cannot reach the copy
  // below: at least one handle was found by then, so the needed size is above zero.
  if (handleBufferLength == nullptr || (*handleBufferLength > 0 && handle == nullptr) ||
      !TypeAndGuidValid(packageType, packageGuid))
    return EFI_INVALID_PARAMETER;
  std::vector<EFI_HII_HANDLE> found;
  for (const auto &list : s->lists)
    if (ListHasPackage(*list, packageType, packageGuid)) found.push_back(list.get());
  if (found.empty()) return EFI_NOT_FOUND;
  // Three matching lists need 24 bytes where a handle takes 8.
  UINTN needed = found.size() * sizeof(EFI_HII_HANDLE);
  if (*handleBufferLength < needed) {
    *handleBufferLength = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(handle, found.data(), needed);
  *handleBufferLength = needed;
  return EFI_SUCCESS;
}

// Writes one list (header, packages, END) at `out`.
uint8_t *WriteList(PackageList &list, uint8_t *out) {
  // The caller must provide at least ExportSize() bytes at out, as nothing here checks the room
  // left. A 20-byte list header, one 100-byte package and the 4-byte END package move the pointer
  // on by 124 bytes.
  EFI_HII_PACKAGE_LIST_HEADER header;
  header.PackageListGuid = list.guid;
  header.PackageLength = static_cast<UINT32>(list.ExportSize());
  memcpy(out, &header, sizeof(header));
  out += sizeof(header);
  for (Package &p : list.packages) {
    const std::vector<uint8_t> &bytes = p.Current();
    memcpy(out, bytes.data(), bytes.size());
    out += bytes.size();
  }
  EFI_HII_PACKAGE_HEADER end;
  end.Set(sizeof(end), EFI_HII_PACKAGE_END);
  memcpy(out, &end, sizeof(end));
  // The position just past the list, where ExportPackageLists writes the next one.
  return out + sizeof(end);
}

// One list, or every list one after the other for a null handle. EXPORT_PACK
// notifications run for each package once the buffer is known to be large
// enough, before the bytes are copied.
EFI_STATUS EFIAPI ExportPackageLists(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE handle, UINTN *bufferSize,
                                     EFI_HII_PACKAGE_LIST_HEADER *buffer) {
  HiiState *s = State();
  if (s == nullptr) return EFI_NOT_STARTED;
  if (bufferSize == nullptr || (*bufferSize > 0 && buffer == nullptr)) return EFI_INVALID_PARAMETER;
  std::vector<PackageList *> lists;
  if (handle != nullptr) {
    PackageList *list = FindList(handle);
    if (list == nullptr) return EFI_NOT_FOUND;
    lists.push_back(list);
  } else {
    // The pointers are collected before any notification runs, so a list added by a notify
    // function is not exported by this call.
    for (const auto &list : s->lists) lists.push_back(list.get());
  }
  // Lists removed since they were collected are skipped, which keeps the total in step with the
  // writing loop below.
  auto total = [&lists]() {
    UINTN size = 0;
    for (PackageList *list : lists)
      if (FindList(list) != nullptr) size += list->ExportSize();
    return size;
  };
  UINTN needed = total();
  if (*bufferSize < needed) {
    *bufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (PackageList *list : lists)
    for (size_t i = 0; FindList(list) != nullptr && i < list->packages.size(); ++i)
      NotifyPackage(EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, list, i);
  // Notify functions may have changed the packages, so the size is computed and checked again;
  // without this, WriteList could run past the buffer.
  needed = total();
  if (*bufferSize < needed) {
    *bufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  uint8_t *out = reinterpret_cast<uint8_t *>(buffer);
  for (PackageList *list : lists)
    if (FindList(list) != nullptr) out = WriteList(*list, out);
  *bufferSize = needed;
  return EFI_SUCCESS;
}

// Stores a notification request and returns the record's address as its handle. The database state
// owns the record until it is unregistered. Repeated registrations are not merged: each gets its
// own record and handle.
EFI_STATUS EFIAPI RegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *, UINT8 packageType,
                                        const EFI_GUID *packageGuid, EFI_HII_DATABASE_NOTIFY packageNotifyFn,
                                        EFI_HII_DATABASE_NOTIFY_TYPE notifyType, EFI_HANDLE *notifyHandle) {
  HiiState *s = State();
  if (s == nullptr) return EFI_NOT_STARTED;
  // The notify types are bits and may be combined in one registration; zero or any bit outside
  // these four is refused.
  constexpr EFI_HII_DATABASE_NOTIFY_TYPE kAllTypes =
      EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK | EFI_HII_DATABASE_NOTIFY_EXPORT_PACK |
      EFI_HII_DATABASE_NOTIFY_ADD_PACK;
  if (notifyHandle == nullptr || packageNotifyFn == nullptr || !TypeAndGuidValid(packageType, packageGuid) ||
      notifyType == 0 || (notifyType & ~kAllTypes) != 0)
    return EFI_INVALID_PARAMETER;
  auto record = std::make_unique<NotifyRecord>();
  record->packageType = packageType;
  record->hasGuid = packageGuid != nullptr;
  record->guid = packageGuid != nullptr ? *packageGuid : EFI_GUID{};
  record->function = packageNotifyFn;
  record->types = notifyType;
  *notifyHandle = record.get();
  s->notifies.push_back(std::move(record));
  return EFI_SUCCESS;
}

// Drops the registration whose record has this address. The handle is only compared, not
// dereferenced, so an unknown one gives EFI_NOT_FOUND.
EFI_STATUS EFIAPI UnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *, EFI_HANDLE notificationHandle) {
  HiiState *s = State();
  if (s == nullptr) return EFI_NOT_STARTED;
  if (notificationHandle == nullptr) return EFI_INVALID_PARAMETER;
  for (auto it = s->notifies.begin(); it != s->notifies.end(); ++it)
    if (it->get() == notificationHandle) {
      s->notifies.erase(it);
      return EFI_SUCCESS;
    }
  return EFI_NOT_FOUND;
}

// The driver handle given to NewPackageList (null when none was given).
EFI_STATUS EFIAPI GetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE packageListHandle,
                                       EFI_HANDLE *driverHandle) {
  if (packageListHandle == nullptr || driverHandle == nullptr) return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(packageListHandle);
  if (list == nullptr) return EFI_NOT_FOUND;
  *driverHandle = list->driverHandle;
  return EFI_SUCCESS;
}

}  // namespace

// keyboard_layouts.cpp
EFI_STATUS EFIAPI FindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL *, UINT16 *, EFI_GUID *);
EFI_STATUS EFIAPI GetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *, UINT16 *,
                                    EFI_HII_KEYBOARD_LAYOUT *);
EFI_STATUS EFIAPI SetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *);

// Every call returns the same static table. The entries are positional and must keep the order of
// the protocol's members.
EFI_HII_DATABASE_PROTOCOL *DatabaseProtocol() {
  static EFI_HII_DATABASE_PROTOCOL protocol = {
      NewPackageList,        RemovePackageList,       UpdatePackageList,   ListPackageLists,
      ExportPackageLists,    RegisterPackageNotify,   UnregisterPackageNotify, FindKeyboardLayouts,
      GetKeyboardLayout,     SetKeyboardLayout,       GetPackageListHandle};
  return &protocol;
}

}  // namespace host_hii
