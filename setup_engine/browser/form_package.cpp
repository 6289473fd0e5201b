// Reading a form set from the HII database: the export of a package list's
// forms package and the class and subclass of a form set.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_browser.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/hii_database.h"

// Exports the package list and copies its first form-set forms package.
EFI_STATUS GetHiiFormPackage(EFI_HII_HANDLE handle, UINT8 **package, UINT64 *size) {
  if (package == nullptr || size == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *package = nullptr;
  *size = 0;
  // From here on the outputs are empty unless a package was copied, so a caller may release
  // *package without looking at the status, as FormBrowserSendForm does.
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database));
  if (EFI_ERROR(status)) {
    return status;
  }
  UINTN listSize = 0;
  status = database->ExportPackageLists(database, handle, &listSize, nullptr);
  // The first export has no buffer and should fail with the needed size. Success at this point
  // means there was nothing to export.
  if (status != EFI_BUFFER_TOO_SMALL || listSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  }
  UINT8 *list = static_cast<UINT8 *>(AllocZeroedPool(listSize));
  if (list == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  status = database->ExportPackageLists(database, handle, &listSize,
                                        reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list));
  if (!EFI_ERROR(status)) {
    EFI_HII_PACKAGE_LIST_HEADER header;
    memcpy(&header, list, sizeof(header));
    // The list's stated length is not relied on beyond the bytes actually exported; the smaller of
    // the two ends the walk.
    UINTN end = header.PackageLength < listSize ? header.PackageLength : listSize;
    status = EFI_NOT_FOUND;
    for (UINTN at = sizeof(header); at + sizeof(EFI_HII_PACKAGE_HEADER) <= end;) {
      EFI_HII_PACKAGE_HEADER packageHeader;
      memcpy(&packageHeader, list + at, sizeof(packageHeader));
      UINT32 length = packageHeader.Length();
      // A length below the header size could keep the walk from advancing, and one above the
      // remaining bytes would run past the list. For instance, 40 bytes claimed with 24 left is
      // reported as damage.
      if (length < sizeof(packageHeader) || length > end - at) {
        status = EFI_VOLUME_CORRUPTED;
        break;
      }
      if (packageHeader.Type() == EFI_HII_PACKAGE_END) {
        break;
      }
      // The first op-code follows the package header directly. The 2 extra bytes make sure that
      // its op-code and length bytes exist before it is read.
      if (packageHeader.Type() == EFI_HII_PACKAGE_FORMS && length >= sizeof(packageHeader) + 2 &&
          list[at + sizeof(packageHeader)] == EFI_IFR_FORM_SET_OP) {
        *package = static_cast<UINT8 *>(AllocZeroedPool(length));
        status = *package != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
        if (*package != nullptr) {
          memcpy(*package, list + at, length);
          *size = length;
        }
        break;
      }
      at += length;
    }
  }
  FreePoolAndClear(&list);
  return status;
}

// Walks the form-set level of the package for the class GUID op-codes.
VOID GetFormSetClass(const UINT8 *package, UINT64 size, UINT16 *classId, UINT16 *subClass) {
  UINT16 foundClass = 0;
  UINT16 foundSubClass = 0;
  if (package != nullptr && size >= sizeof(EFI_HII_PACKAGE_HEADER)) {
    EFI_HII_PACKAGE_HEADER header;
    memcpy(&header, package, sizeof(header));
    UINT64 end = header.Length() < size ? header.Length() : size;
    UINT32 depth = 0;
    for (UINT64 at = sizeof(header); at + 2 <= end;) {
      const UINT8 *op = package + at;
      // The second byte of an op-code holds the length in its low 7 bits and the scope flag in the
      // top bit: 0x8e means 14 bytes and opens a scope.
      UINT8 length = op[1] & EFI_IFR_LENGTH_MASK;
      // An op-code shorter than its own 2 bytes would stall the walk. Damage ends the walk
      // quietly, and what was found so far is still returned.
      if (length < 2 || length > end - at) {
        break;
      }
      // Depth 1 is inside the FORM_SET, outside any form.
      if (depth == 1 && op[0] == EFI_IFR_GUID_OP && length >= sizeof(EFI_IFR_GUID_CLASS)) {
        // The op-code's 2 bytes and a 16-byte GUID come first, so the extended op-code is at 18
        // and its value at 19. That odd offset is why the value is copied and not read through a
        // pointer.
        if (op[18] == EFI_IFR_EXTEND_OP_CLASS) {
          memcpy(&foundClass, op + 19, sizeof(UINT16));
        } else if (op[18] == EFI_IFR_EXTEND_OP_SUBCLASS) {
          memcpy(&foundSubClass, op + 19, sizeof(UINT16));
        }
      }
      if (op[0] == EFI_IFR_END_OP) {
        // The scope of the form set opens depth 1 and a form inside it depth 2, so the END that
        // brings the depth back to 0 closes the form set. Testing for 0 first keeps a stray END
        // from wrapping the counter.
        if (depth == 0 || --depth == 0) {
          break;
        }
      } else if (op[1] & EFI_IFR_SCOPE_BIT) {
        depth++;
      }
      at += length;
    }
  }
  // Either output may be null when the caller wants only the other.
  if (classId != nullptr) {
    *classId = foundClass;
  }
  if (subClass != nullptr) {
    *subClass = foundSubClass;
  }
}

