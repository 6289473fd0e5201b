// Seam for the boot manager's options and launches: the enumeration reads
// the Boot#### variables into the option list, a launch is recorded and
// handed to gBootHandOver, the removable fallbacks are counted, and there
// is no legacy BIOS.
#include "boot_launch_seams.h"

#include <cstring>

#include "boot_option_seams.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "post_flow.h"

// Builds gBootOptions from the Boot#### variables and answers launch requests without loading an
// image itself. EnumerateLoadOptions drops the old list, walks the variable names and appends the
// options that parse. LaunchBootOptionByNumber looks a number up with FindBootOption, updates
// gBootLaunchRecord and passes a known option to gBootHandOver when that is set. The removable
// launches just add to RemovableTries in the same record.
BOOT_LAUNCH_RECORD gBootLaunchRecord;
BOOT_HAND_OVER gBootHandOver;

namespace {

const EFI_GUID kGlobalVariableGuid = EFI_GLOBAL_VARIABLE_GUID;

BOOLEAN HexDigit(CHAR16 c, UINT16 *value) {
  if (c >= u'0' && c <= u'9') *value = static_cast<UINT16>(c - u'0');
  else if (c >= u'A' && c <= u'F') *value = static_cast<UINT16>(c - u'A' + 10);
  else if (c >= u'a' && c <= u'f') *value = static_cast<UINT16>(c - u'a' + 10);
  else return FALSE;
  return TRUE;
}

// "Boot" and four hex digits, any case.
BOOLEAN BootOptionNumber(const CHAR16 *name, UINT16 *number) {
  static const CHAR16 kBoot[] = u"boot";
  for (UINTN i = 0; i < 4; i++) {
    CHAR16 c = name[i] >= u'A' && name[i] <= u'Z' ? static_cast<CHAR16>(name[i] + 0x20) : name[i];
    if (c != kBoot[i]) return FALSE;
  }
  *number = 0;
  // Any mismatch, the terminator included, returns at once, so a short name is not read past its
  // end. "Boot001A" gives 1 * 16 + 10 = 26.
  for (UINTN i = 4; i < 8; i++) {
    UINT16 digit = 0;
    if (!HexDigit(name[i], &digit)) return FALSE;
    *number = static_cast<UINT16>(*number * 16 + digit);
  }
  // A ninth character rules the name out, so "Boot00011" is not taken for option 1.
  return name[8] == 0;
}

// Each entry owns its description and device path, so both go before the array. Clearing the
// pointer and count lets the enumeration start again from an empty list.
VOID FreeOptions() {
  for (UINT64 i = 0; gBootOptions != nullptr && i < gBootOptionCount; i++) {
    if (gBootOptions[i].Description != nullptr) gBS->FreePool(gBootOptions[i].Description);
    if (gBootOptions[i].DevicePath != nullptr) gBS->FreePool(gBootOptions[i].DevicePath);
  }
  if (gBootOptions != nullptr) gBS->FreePool(gBootOptions);
  gBootOptions = nullptr;
  gBootOptionCount = 0;
}

// One EFI_LOAD_OPTION into *option; FALSE when it is malformed.
BOOLEAN ParseLoadOption(UINT16 number, const UINT8 *data, UINTN size, BOOT_OPTION *option) {
  // The fixed part is 4 bytes of attributes and 2 bytes of path length; the description starts at
  // byte 6.
  if (size < 6) return FALSE;
  UINT16 pathLength = 0;
  memcpy(&option->Attributes, data, 4);
  memcpy(&pathLength, data + 4, 2);
  UINTN at = 6;
  UINTN chars = 0;
  while (at + 2 * chars + 1 < size && (data[at + 2 * chars] | data[at + 2 * chars + 1]) != 0) chars++;
  // The description ran to the end of the data without a terminating zero character.
  if (at + 2 * chars + 1 >= size) return FALSE;
  UINTN pathAt = at + 2 * (chars + 1);
  // The terminator was found inside the data, so pathAt is at most size and the subtraction cannot
  // wrap.
  if (pathLength > size - pathAt) return FALSE;
  option->Number = number;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, 2 * (chars + 1), reinterpret_cast<VOID **>(&option->Description)))) {
    return FALSE;
  }
  memcpy(option->Description, data + at, 2 * (chars + 1));
  // A path length of 0 leaves DevicePath null and the option is still accepted.
  if (pathLength != 0 &&
      !EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, pathLength, reinterpret_cast<VOID **>(&option->DevicePath)))) {
    memcpy(option->DevicePath, data + pathAt, pathLength);
  }
  return TRUE;
}

}  // namespace

EFI_STATUS EnumerateLoadOptions() {
  FreeOptions();
  CHAR16 name[64] = {};
  EFI_GUID guid = {};
  for (;;) {
    // GetNextVariableName overwrites size, so it is set back to the full buffer for each call. The
    // name and guid are kept, since they tell the firmware where to continue; the empty name
    // starts the walk.
    UINTN size = sizeof(name);
    EFI_STATUS status = gRT->GetNextVariableName(&size, name, &guid);
    if (status == EFI_NOT_FOUND) return EFI_SUCCESS;
    if (EFI_ERROR(status)) return status;
    UINT16 number = 0;
    if (!BootOptionNumber(name, &number)) continue;
    UINTN dataSize = 0;
    UINT8 *data = static_cast<UINT8 *>(ReadVariableAllocated(name, &kGlobalVariableGuid, nullptr, &dataSize));
    if (data == nullptr) continue;
    BOOT_OPTION option = {};
    BOOT_OPTION *grown = nullptr;
    // The larger array is allocated only after a successful parse. If either step fails, the else
    // branch frees whatever the option already holds.
    if (ParseLoadOption(number, data, dataSize, &option) &&
        !EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, (gBootOptionCount + 1) * sizeof(BOOT_OPTION),
                                     reinterpret_cast<VOID **>(&grown)))) {
      if (gBootOptions != nullptr) {
        // The entries are copied with their pointers, so ownership moves to the new array and only
        // the old array itself is freed.
        memcpy(grown, gBootOptions, gBootOptionCount * sizeof(BOOT_OPTION));
        gBS->FreePool(gBootOptions);
      }
      grown[gBootOptionCount] = option;
      gBootOptions = grown;
      gBootOptionCount++;
    } else {
      if (option.Description != nullptr) gBS->FreePool(option.Description);
      if (option.DevicePath != nullptr) gBS->FreePool(option.DevicePath);
    }
    gBS->FreePool(data);
  }
}

EFI_STATUS LaunchBootOptionByNumber(UINT16 number, const UINT16 *, UINTN count) {
  const BOOT_OPTION *option = FindBootOption(number);
  gBootLaunchRecord.Count++;
  gBootLaunchRecord.LastNumber = number;
  // The name is borrowed from the option list and is valid until the next EnumerateLoadOptions
  // frees it.
  gBootLaunchRecord.LastName = option != nullptr ? option->Description : nullptr;
  gBootLaunchRecord.LastOrderCount = count;
  // An unknown number has already been counted and recorded by now, but it does not reach the
  // hand-over.
  if (option == nullptr) return EFI_NOT_FOUND;
  return gBootHandOver != nullptr ? gBootHandOver(number, option->Description) : EFI_LOAD_ERROR;
}

EFI_STATUS LaunchFileFromAnyVolume(const CHAR16 *) {
  gBootLaunchRecord.RemovableTries++;
  return EFI_UNSUPPORTED;
}

EFI_STATUS LaunchFvFileByGuid(const EFI_GUID *) {
  gBootLaunchRecord.RemovableTries++;
  return EFI_UNSUPPORTED;
}

EFI_STATUS LocateLegacyBios(EFI_LEGACY_BIOS_PROTOCOL **legacyBios) {
  if (legacyBios != nullptr) *legacyBios = nullptr;
  return EFI_NOT_FOUND;
}
