// Feeds arbitrary bytes to the HII database as a package list and, when it
// is taken, reads every string, image and the export back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver_runtime.h"
#include "hii/host_hii.h"
#include "host_firmware.h"

// Starts a fresh host firmware for the input, registers the bytes as a package list and, if
// accepted, walks it through the string, image and export services before stopping the firmware.
// Most results are ignored, since the calls only have to survive the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || size > (1u << 20)) return 0;
  // The list's own length must not claim more than there is.
  std::vector<uint8_t> bytes(data, data + size);
  UINT32 length = static_cast<UINT32>(size);
  // The length field follows the 16-byte GUID of the header. Overwriting it with the real size
  // needs the writable copy made above.
  memcpy(bytes.data() + 16, &length, 4);
  if (HostFirmwareStart() == nullptr) return 0;
  HostHiiInstall();
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
  EFI_HII_STRING_PROTOCOL *str = HostHiiString();
  EFI_HII_IMAGE_PROTOCOL *image = HostHiiImage();
  EFI_HII_HANDLE handle = nullptr;
  if (db->NewPackageList(db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(bytes.data()), nullptr, &handle) ==
      EFI_SUCCESS) {
    char languages[256];
    UINTN languagesSize = sizeof(languages);
    const char *language = "en-US";
    if (str->GetLanguages(str, handle, reinterpret_cast<CHAR8 *>(languages), &languagesSize) == EFI_SUCCESS) {
      char *semicolon = strchr(languages, ';');
      // The languages come as one list split by semicolons; cutting at the first leaves a single
      // language for the lookups.
      if (semicolon != nullptr) *semicolon = 0;
      language = languages;
    }
    for (EFI_STRING_ID id = 1; id < 64; ++id) {
      CHAR16 text[64];
      UINTN textSize = sizeof(text);
      str->GetString(str, reinterpret_cast<const CHAR8 *>(language), handle, id, text, &textSize, nullptr);
      EFI_IMAGE_INPUT in = {};
      if (image->GetImage(image, handle, id, &in) == EFI_SUCCESS) gBS->FreePool(in.Bitmap);
    }
    EFI_STRING_ID added;
    str->NewString(str, handle, &added, reinterpret_cast<const CHAR8 *>(language), nullptr, u"x", nullptr);
    UINTN exportSize = 0;
    // The first call, with no buffer, only asks for the size.
    if (db->ExportPackageLists(db, handle, &exportSize, nullptr) == EFI_BUFFER_TOO_SMALL) {
      std::vector<uint8_t> exported(exportSize);
      db->ExportPackageLists(db, handle, &exportSize,
                             reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(exported.data()));
    }
  }
  HostFirmwareStop();
  return 0;
}
