// Installs the HII protocols into the running host firmware, keeps their
// state, and removes them at HostFirmwareStop.
#include <cstring>

#include "driver_runtime.h"
#include "hii_internal.h"
#include "host_firmware.h"
#include "host_hii.h"
#include "uefi/protocols/hii_package_list.h"

namespace host_hii {

namespace {

// Owns the single HiiState that the HII protocols share, and ties its lifetime to the running
// firmware. HostHiiInstall creates it, registers Teardown and publishes the protocols; until that
// succeeds, or after Teardown, the pointer is null. State and FindList are the way in for the
// protocol code, which edits the lists held here. Package contents are encoded lazily through
// Package::Current, so sizes and bytes must be read through it.
std::unique_ptr<HiiState> gState;

// Takes the protocols off their handle and the package lists off the image
// handles, then drops every package list without notifications: nothing
// that registered for them is still running at stop.
void Teardown() {
  // A failed install drops the state but has already registered this function, so it can run with
  // nothing to undo.
  if (!gState) return;
  HiiState &s = *gState;
  if (gBS != nullptr) {
    // Each interface pointer is the record's own byte storage, so it has to be uninstalled before
    // the reset below frees it.
    for (const auto &imageList : s.imageLists)
      gBS->UninstallProtocolInterface(imageList->image, &EFI_HII_PACKAGE_LIST_PROTOCOL_GUID,
                                      imageList->bytes.data());
    if (s.protocolHandle != nullptr)
      gBS->UninstallMultipleProtocolInterfaces(
          s.protocolHandle, &EFI_HII_DATABASE_PROTOCOL_GUID, DatabaseProtocol(), &EFI_HII_STRING_PROTOCOL_GUID,
          StringProtocol(), &EFI_HII_FONT_PROTOCOL_GUID, FontProtocol(), &EFI_HII_IMAGE_PROTOCOL_GUID,
          ImageProtocol(), &EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, ConfigRoutingProtocol(), nullptr);
  }
  gState.reset();
}

}  // namespace

HiiState *State() { return gState.get(); }

PackageList *FindList(EFI_HII_HANDLE handle) {
  // The handle is the address of a PackageList. It is only compared with the live lists and not
  // dereferenced, so a stale handle yields null.
  if (!gState || handle == nullptr) return nullptr;
  for (const auto &list : gState->lists)
    if (list.get() == handle) return list.get();
  return nullptr;
}

const EFI_GUID *Package::Guid() const {
  // A GUID package needs 20 bytes here: the 4-byte header and the 16-byte GUID. The result points
  // into `bytes` and dies when they are reallocated.
  if (Type() != EFI_HII_PACKAGE_TYPE_GUID || bytes.size() < 4 + sizeof(EFI_GUID)) return nullptr;
  return reinterpret_cast<const EFI_GUID *>(bytes.data() + 4);
}

const std::vector<uint8_t> &Package::Current() {
  // Only packages with `strings` are ever marked stale. Encoding again replaces `bytes`, so
  // pointers taken from an earlier call no longer hold.
  if (stale) {
    bytes = BuildStringPackage(*strings);
    stale = false;
  }
  return bytes;
}

size_t PackageList::ExportSize() {
  // The second header is the END package, which `packages` leaves out: an empty list takes 20 + 4
  // = 24 bytes.
  size_t size = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
  for (Package &package : packages) size += package.Current().size();
  return size;
}

void *PoolAllocate(size_t size) {
  void *buffer = nullptr;
  if (gBS == nullptr || gBS->AllocatePool(EfiBootServicesData, size == 0 ? 1 : size, &buffer) != EFI_SUCCESS)
    return nullptr;
  return buffer;
}

void PoolFree(void *buffer) {
  if (buffer != nullptr && gBS != nullptr) gBS->FreePool(buffer);
}

size_t Ucs2Length(const CHAR16 *text) {
  // Counts CHAR16 units without the terminator: "ab" gives 2, though a copy needs 6 bytes. `text`
  // must not be null.
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace host_hii

using host_hii::gState;

// Installs the five protocols on a new handle and registers the teardown.
EFI_STATUS HostHiiInstall() {
  using namespace host_hii;
  if (!HostFirmwareRunning() || gBS == nullptr) return EFI_NOT_STARTED;
  if (gState) return EFI_ALREADY_STARTED;
  // The state comes first because the install call writes the new handle into it.
  gState = std::make_unique<HiiState>();
  HostAtStop(Teardown);
  EFI_STATUS status = gBS->InstallMultipleProtocolInterfaces(
      &gState->protocolHandle, &EFI_HII_DATABASE_PROTOCOL_GUID, DatabaseProtocol(), &EFI_HII_STRING_PROTOCOL_GUID,
      StringProtocol(), &EFI_HII_FONT_PROTOCOL_GUID, FontProtocol(), &EFI_HII_IMAGE_PROTOCOL_GUID, ImageProtocol(),
      &EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, ConfigRoutingProtocol(), nullptr);
  if (EFI_ERROR(status)) {
    gState->protocolHandle = nullptr;
    // Dropping the state lets a later call try again instead of getting EFI_ALREADY_STARTED.
    gState.reset();
  }
  return status;
}

bool HostHiiInstalled() { return gState != nullptr; }
EFI_HANDLE HostHiiHandle() { return gState ? gState->protocolHandle : nullptr; }

EFI_HII_DATABASE_PROTOCOL *HostHiiDatabase() { return host_hii::DatabaseProtocol(); }
EFI_HII_STRING_PROTOCOL *HostHiiString() { return host_hii::StringProtocol(); }
EFI_HII_FONT_PROTOCOL *HostHiiFont() { return host_hii::FontProtocol(); }
EFI_HII_IMAGE_PROTOCOL *HostHiiImage() { return host_hii::ImageProtocol(); }
EFI_HII_CONFIG_ROUTING_PROTOCOL *HostHiiConfigRouting() { return host_hii::ConfigRoutingProtocol(); }

// Copies the list and installs the copy as the image's package-list
// interface (the interface is the list header itself).
EFI_STATUS HostHiiInstallPackageListOnImage(EFI_HANDLE image, const void *list, size_t size) {
  using namespace host_hii;
  if (!gState) return EFI_NOT_STARTED;
  if (image == nullptr || list == nullptr || size < sizeof(EFI_HII_PACKAGE_LIST_HEADER))
    return EFI_INVALID_PARAMETER;
  EFI_HII_PACKAGE_LIST_HEADER header;
  // Copied out because `list` may not be aligned for the header type.
  memcpy(&header, list, sizeof(header));
  // The header's length decides how much is kept: 64 in a buffer of 100 copies 64 bytes, while 120
  // is refused.
  if (header.PackageLength < sizeof(header) || header.PackageLength > size) return EFI_INVALID_PARAMETER;
  auto record = std::make_unique<HiiState::ImageList>();
  record->image = image;
  const uint8_t *bytes = static_cast<const uint8_t *>(list);
  record->bytes.assign(bytes, bytes + header.PackageLength);
  EFI_STATUS status = gBS->InstallProtocolInterface(&record->image, &EFI_HII_PACKAGE_LIST_PROTOCOL_GUID,
                                                    EFI_NATIVE_INTERFACE, record->bytes.data());
  if (EFI_ERROR(status)) return status;
  // Moving the unique_ptr leaves the record where it is, so the installed interface pointer stays
  // valid as the vector grows.
  gState->imageLists.push_back(std::move(record));
  return EFI_SUCCESS;
}

// When set, GetString refuses a null buffer even with size 0, rather than reporting the needed
// size. Without a state the call does nothing, and a new install starts from false.
void HostHiiSetRefuseNullStringBuffer(bool refuse) {
  if (gState) gState->refuseNullStringBuffer = refuse;
}

void HostHiiSetMissingGlyphFails(bool fails) {
  if (gState) gState->missingGlyphFails = fails;
}

// Counts database lists only; those installed on images are kept apart.
size_t HostHiiPackageListCount() { return gState ? gState->lists.size() : 0; }
