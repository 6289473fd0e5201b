// Any bytes as the body of a keyboard-layout package in a package list: the
// database takes or refuses it, and every layout it took can be found, read
// and made current.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver_runtime.h"
#include "hii/host_hii.h"
#include "host_firmware.h"
#include "uefi/hii/hii_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 60000) return 0;
  if (HostFirmwareStart() == nullptr) return 0;
  if (EFI_ERROR(HostHiiInstall())) abort();
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();

  // List header, the keyboard package (4-byte header then the bytes), end package.
  uint32_t packageLength = static_cast<uint32_t>(4 + size);
  std::vector<uint8_t> list(16, 0x5A);
  uint32_t listLength = static_cast<uint32_t>(20 + packageLength + 4);
  list.insert(list.end(), reinterpret_cast<uint8_t *>(&listLength), reinterpret_cast<uint8_t *>(&listLength) + 4);
  uint32_t header = packageLength | (static_cast<uint32_t>(EFI_HII_PACKAGE_KEYBOARD_LAYOUT) << 24);
  list.insert(list.end(), reinterpret_cast<uint8_t *>(&header), reinterpret_cast<uint8_t *>(&header) + 4);
  list.insert(list.end(), data, data + size);
  const uint8_t end[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  list.insert(list.end(), end, end + 4);

  EFI_HII_HANDLE handle = nullptr;
  if (db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                         &handle) == EFI_SUCCESS) {
    UINT16 guidBytes = 0;
    if (db->FindKeyboardLayouts(db, &guidBytes, nullptr) == EFI_BUFFER_TOO_SMALL) {
      std::vector<EFI_GUID> guids(guidBytes / sizeof(EFI_GUID) + 1);
      if (db->FindKeyboardLayouts(db, &guidBytes, guids.data()) != EFI_SUCCESS) abort();
      for (size_t i = 0; i < guidBytes / sizeof(EFI_GUID); ++i) {
        UINT16 layoutLength = 0;
        if (db->GetKeyboardLayout(db, &guids[i], &layoutLength, nullptr) != EFI_BUFFER_TOO_SMALL) abort();
        std::vector<uint8_t> layout(layoutLength + 1);
        if (db->GetKeyboardLayout(db, &guids[i], &layoutLength,
                                  reinterpret_cast<EFI_HII_KEYBOARD_LAYOUT *>(layout.data())) != EFI_SUCCESS)
          abort();
        if (db->SetKeyboardLayout(db, &guids[i]) != EFI_SUCCESS) abort();
      }
    }
    db->RemovePackageList(db, handle);
  }
  HostFirmwareStop();
  return 0;
}
