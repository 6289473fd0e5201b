// Raw sections of firmware-volume files (logos, the sign-on record).
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "uefi/protocols/firmware_volume2.h"

// Tries the volumes in order; a buffer too small for the section is the
// caller's to grow, so it ends the search at once (Firmware Volume 2 reports
// it as the warning, with the part that fits copied).
EFI_STATUS ReadFvFileRawSection(const EFI_GUID *fileName, VOID **buffer, UINTN *size, UINTN *count,
                                EFI_HANDLE **handles) {
  if (fileName == nullptr || buffer == nullptr || size == nullptr || count == nullptr || handles == nullptr ||
      gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = EFI_SUCCESS;
  if (*handles == nullptr) {
    status = gBS->LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, nullptr, count, handles);
    if (EFI_ERROR(status)) {
      *handles = nullptr;
      *count = 0;
      return EFI_NOT_FOUND;
    }
  }
  EFI_STATUS result = EFI_NOT_FOUND;
  for (UINTN i = 0; i < *count; i++) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *volume = nullptr;
    status = gBS->HandleProtocol((*handles)[i], &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, reinterpret_cast<VOID **>(&volume));
    if (EFI_ERROR(status) || volume == nullptr) {
      continue;
    }
    UINT32 authentication = 0;
    status = volume->ReadSection(volume, fileName, EFI_SECTION_RAW, 0, buffer, size, &authentication);
    if (status == EFI_SUCCESS || status == EFI_BUFFER_TOO_SMALL || status == EFI_WARN_BUFFER_TOO_SMALL) {
      result = status;
      break;
    }
  }
  FreePoolAndClear(handles);
  *count = 0;
  return result;
}
