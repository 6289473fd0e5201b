// Splitting a package list into checked packages, and the package
// notifications of the database.
#include <cstring>

#include "hii_internal.h"

namespace host_hii {

namespace {

// A keyboard package: UINT16 layout count after the header, then layouts,
// each with its own UINT16 length.
bool KeyboardPackageValid(const std::vector<uint8_t> &bytes) {
  if (bytes.size() < 6) return false;
  size_t pos = 6;
  for (uint16_t count = Get16(bytes.data() + 4); count > 0; --count) {
    if (bytes.size() - pos < sizeof(EFI_HII_KEYBOARD_LAYOUT)) return false;
    uint16_t length = Get16(bytes.data() + pos);
    if (length < sizeof(EFI_HII_KEYBOARD_LAYOUT) || length > bytes.size() - pos) return false;
    pos += length;
  }
  return true;
}

}  // namespace

EFI_STATUS PreparePackage(Package *package) {
  if (package->bytes.size() < sizeof(EFI_HII_PACKAGE_HEADER)) return EFI_INVALID_PARAMETER;
  switch (package->Type()) {
    case EFI_HII_PACKAGE_STRINGS: {
      auto strings = std::make_unique<StringPackage>();
      EFI_STATUS status = ParseStringPackage(package->bytes.data(), package->bytes.size(), strings.get());
      if (EFI_ERROR(status)) return status;
      package->strings = std::move(strings);
      return EFI_SUCCESS;
    }
    case EFI_HII_PACKAGE_TYPE_GUID:
      return package->bytes.size() >= 4 + sizeof(EFI_GUID) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case EFI_HII_PACKAGE_IMAGES:
      return ImagePackageValid(package->bytes) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case EFI_HII_PACKAGE_KEYBOARD_LAYOUT:
      return KeyboardPackageValid(package->bytes) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case EFI_HII_PACKAGE_END:
      return EFI_INVALID_PARAMETER;
    default:
      return EFI_SUCCESS;
  }
}

// The list's own length bounds every package; the END package closes it.
// Bytes after END (within the list length) are not part of it.
EFI_STATUS ParsePackageList(const EFI_HII_PACKAGE_LIST_HEADER *header, std::vector<Package> *out) {
  out->clear();
  UINT32 total = header->PackageLength;
  if (total < sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER)) return EFI_INVALID_PARAMETER;
  const uint8_t *base = reinterpret_cast<const uint8_t *>(header);
  size_t pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (;;) {
    if (total - pos < sizeof(EFI_HII_PACKAGE_HEADER)) return EFI_INVALID_PARAMETER;
    uint32_t word = Get32(base + pos);
    uint32_t length = word & 0x00FFFFFFu;
    uint8_t type = static_cast<uint8_t>(word >> 24);
    if (length < sizeof(EFI_HII_PACKAGE_HEADER) || length > total - pos) return EFI_INVALID_PARAMETER;
    if (type == EFI_HII_PACKAGE_END) return EFI_SUCCESS;
    Package package;
    package.bytes.assign(base + pos, base + pos + length);
    EFI_STATUS status = PreparePackage(&package);
    if (EFI_ERROR(status)) return status;
    out->push_back(std::move(package));
    pos += length;
  }
}

// The registrations are copied first, and each one is checked again before
// its call: a notify function may add, remove or unregister.
void NotifyPackage(EFI_HII_DATABASE_NOTIFY_TYPE notifyType, PackageList *list, size_t packageIndex) {
  HiiState *s = State();
  if (s == nullptr) return;
  std::vector<NotifyRecord *> targets;
  for (const auto &record : s->notifies) targets.push_back(record.get());
  for (NotifyRecord *record : targets) {
    bool still = false;
    for (const auto &r : s->notifies) still = still || r.get() == record;
    if (!still || FindList(list) == nullptr || packageIndex >= list->packages.size()) continue;
    Package &package = list->packages[packageIndex];
    if ((record->types & notifyType) == 0 || record->packageType != package.Type()) continue;
    const EFI_GUID *guid = package.Guid();
    if (record->hasGuid && (guid == nullptr || !(*guid == record->guid))) continue;
    // The callee gets its own copy of the header and bytes, so that a
    // change to the list during the call cannot pull them away.
    std::vector<uint8_t> copy = package.Current();
    record->function(package.Type(), guid != nullptr ? reinterpret_cast<const EFI_GUID *>(copy.data() + 4) : nullptr,
                     reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(copy.data()), list, notifyType);
  }
}

}  // namespace host_hii
