// The hand-over application's boot option, first in BootOrder. Stored
// options come from outside the driver: each is checked against its size
// before its path is compared.
#include <cstring>

#include "board_units.h"
#include "boot_option.h"
#include "driver_runtime.h"
#include "ovmf_board.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/loaded_image.h"

namespace {

constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN kNameChars = 9;  // "Boot####" and its NUL
constexpr UINTN kOptionHeader = 6;  // UINT32 attributes, UINT16 path length

// A stored variable of the global GUID in a new pool buffer; null when it
// is missing or cannot be read.
UINT8 *ReadGlobal(const CHAR16 *name, UINTN *size) {
  EFI_GUID guid = EFI_GLOBAL_VARIABLE_GUID;
  *size = 0;
  // The size-0 probe must fail with EFI_BUFFER_TOO_SMALL, which also fills in the size to
  // allocate; another status means there is nothing to read.
  if (gRT->GetVariable(const_cast<CHAR16 *>(name), &guid, nullptr, size, nullptr) != EFI_BUFFER_TOO_SMALL) return nullptr;
  UINT8 *value = static_cast<UINT8 *>(RuntimeAllocZeroed(*size));
  if (value == nullptr) return nullptr;
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(name), &guid, nullptr, size, value))) {
    RuntimeFree(value);
    return nullptr;
  }
  return value;
}

EFI_STATUS WriteGlobal(const CHAR16 *name, const VOID *value, UINTN size) {
  EFI_GUID guid = EFI_GLOBAL_VARIABLE_GUID;
  return gRT->SetVariable(const_cast<CHAR16 *>(name), &guid, kAttributes, size, const_cast<VOID *>(value));
}

// Writes the number as four upper-case hex digits, highest first: 0x001A becomes "Boot001A".
VOID OptionName(UINT16 number, CHAR16 name[kNameChars]) {
  static const char kHex[] = "0123456789ABCDEF";
  const char16_t prefix[] = u"Boot";
  for (int i = 0; i < 4; i++) name[i] = prefix[i];
  for (int i = 0; i < 4; i++) name[4 + i] = static_cast<CHAR16>(kHex[(number >> (12 - 4 * i)) & 0xF]);
  name[8] = 0;
}

// "Boot####" with four upper-case hex digits: its number.
bool ParseOptionName(const CHAR16 *name, UINTN bytes, UINT16 *number) {
  // The length is tested first: 9 characters make 18 bytes, so the reads up to name[8] stay inside
  // the name.
  if (bytes != kNameChars * sizeof(CHAR16) || name[8] != 0) return false;
  if (name[0] != u'B' || name[1] != u'o' || name[2] != u'o' || name[3] != u't') return false;
  UINT16 value = 0;
  for (int i = 4; i < 8; i++) {
    CHAR16 c = name[i];
    // Lower-case digits give -1, so "Boot001a" is not taken for an option.
    int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (digit < 0) return false;
    value = static_cast<UINT16>(value << 4 | digit);
  }
  *number = value;
  return true;
}

// Joins the two length bytes, low byte first; the length includes the node's own header.
UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *node) { return node->Length[0] | node->Length[1] << 8; }

// The volume's device path without its end node, then the application's
// firmware-file node and the end.
UINT8 *BuildOptionPath(EFI_HANDLE boardImage, UINTN *size) {
  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *volume = nullptr;
  // The volume is the device the board driver's image was loaded from, so the application is
  // looked for beside the driver.
  if (EFI_ERROR(gBS->HandleProtocol(boardImage, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&loaded))) ||
      EFI_ERROR(gBS->HandleProtocol(loaded->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                    reinterpret_cast<VOID **>(&volume)))) {
    return nullptr;
  }
  UINTN volumeBytes = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *node = volume; node->Type != END_DEVICE_PATH_TYPE;) {
    UINTN length = NodeLength(node);
    // A length below the 4-byte header is malformed, and a zero length would keep the walk on the
    // same node for good.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return nullptr;
    volumeBytes += length;
    node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(node) + length);
  }
  // 4 bytes of header and 16 of GUID: a 20-byte node.
  constexpr UINTN kFileNode = sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID);
  *size = volumeBytes + kFileNode + sizeof(EFI_DEVICE_PATH_PROTOCOL);
  UINT8 *path = static_cast<UINT8 *>(RuntimeAllocZeroed(*size));
  if (path == nullptr) return nullptr;
  memcpy(path, volume, volumeBytes);
  UINT8 *file = path + volumeBytes;
  file[0] = MEDIA_DEVICE_PATH;
  file[1] = MEDIA_PIWG_FW_FILE_DP;
  // The low length byte is enough for 20; the high one is already 0 from the zeroed allocation, as
  // it is for the end node below.
  file[2] = kFileNode;
  memcpy(file + sizeof(EFI_DEVICE_PATH_PROTOCOL), &OVMF_BOOT_HANDOVER_FILE_GUID, sizeof(EFI_GUID));
  UINT8 *end = file + kFileNode;
  end[0] = END_DEVICE_PATH_TYPE;
  end[1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  end[2] = sizeof(EFI_DEVICE_PATH_PROTOCOL);
  return path;
}

// TRUE when the stored option's file path is exactly `path`.
bool OptionHasPath(const UINT8 *option, UINTN size, const UINT8 *path, UINTN pathSize) {
  if (option == nullptr || size < kOptionHeader) return false;
  UINTN pathLength = option[4] | option[5] << 8;
  UINTN at = kOptionHeader;
  // Skips the description, a CHAR16 string of unknown length, up to its NUL. Data that ends before
  // a NUL is no match.
  for (;; at += 2) {
    if (at + 2 > size) return false;
    if (option[at] == 0 && option[at + 1] == 0) break;
  }
  at += 2;
  // The loop leaves at no larger than size, so the subtraction cannot wrap. Optional data after
  // the path does not prevent a match.
  return pathLength == pathSize && pathSize <= size - at && memcmp(option + at, path, pathSize) == 0;
}

// Finds the option with our path by walking every variable name; marks the
// numbers in use. *found: whether one has it, with its number.
EFI_STATUS FindOption(const UINT8 *path, UINTN pathSize, UINT8 *used, bool *found, UINT16 *number) {
  *found = false;
  UINTN capacity = 128 * sizeof(CHAR16);
  CHAR16 *name = static_cast<CHAR16 *>(RuntimeAllocZeroed(capacity));
  if (name == nullptr) return EFI_OUT_OF_RESOURCES;
  // An empty name with a zero GUID starts the enumeration; afterwards each call continues from the
  // name and GUID of the one before.
  EFI_GUID guid = {};
  for (;;) {
    // Reset on each round, because the call overwrites it.
    UINTN bytes = capacity;
    EFI_STATUS status = gRT->GetNextVariableName(&bytes, name, &guid);
    if (status == EFI_BUFFER_TOO_SMALL) {
      CHAR16 *larger = static_cast<CHAR16 *>(RuntimeAllocZeroed(bytes));
      if (larger == nullptr) {
        RuntimeFree(name);
        return EFI_OUT_OF_RESOURCES;
      }
      // The current name has to move to the larger buffer, since the repeated call continues from
      // it.
      memcpy(larger, name, capacity);
      RuntimeFree(name);
      name = larger;
      capacity = bytes;
      continue;
    }
    if (status == EFI_NOT_FOUND) break;
    if (EFI_ERROR(status)) {
      RuntimeFree(name);
      return status;
    }
    UINT16 n = 0;
    if (!(guid == EFI_GLOBAL_VARIABLE_GUID) || !ParseOptionName(name, bytes, &n)) continue;
    // One bit per option number: 0x001A is 26, so byte 3, bit 2.
    used[n / 8] = static_cast<UINT8>(used[n / 8] | 1u << (n % 8));
    UINTN size = 0;
    UINT8 *option = ReadGlobal(name, &size);
    // The first match is kept; the walk goes on, so that the numbers of later options are marked
    // as well.
    if (!*found && OptionHasPath(option, size, path, pathSize)) {
      *found = true;
      *number = n;
    }
    RuntimeFree(option);
  }
  RuntimeFree(name);
  return EFI_SUCCESS;
}

// A new active option with our path under the lowest free number.
EFI_STATUS CreateOption(const UINT8 *path, UINTN pathSize, const UINT8 *used, UINT16 *number) {
  // Wider than the option number so that it can reach 0x10000, the sign that every number is
  // taken; a UINT16 would wrap to 0 and loop on.
  UINT32 n = 0;
  while (n <= 0xFFFF && (used[n / 8] & (1u << (n % 8))) != 0) n++;
  if (n > 0xFFFF) return EFI_OUT_OF_RESOURCES;
  UINTN descriptionBytes = 0;
  while (OVMF_BOOT_HANDOVER_DESCRIPTION[descriptionBytes / 2] != 0) descriptionBytes += 2;
  // Counts the NUL too, which OptionHasPath needs to find where the path begins.
  descriptionBytes += 2;
  UINTN size = kOptionHeader + descriptionBytes + pathSize;
  UINT8 *option = static_cast<UINT8 *>(RuntimeAllocZeroed(size));
  if (option == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT32 attributes = LOAD_OPTION_ACTIVE;
  memcpy(option, &attributes, sizeof attributes);
  // The path length is stored low byte first, as OptionHasPath reads it back.
  option[4] = static_cast<UINT8>(pathSize);
  option[5] = static_cast<UINT8>(pathSize >> 8);
  memcpy(option + kOptionHeader, OVMF_BOOT_HANDOVER_DESCRIPTION, descriptionBytes);
  memcpy(option + kOptionHeader + descriptionBytes, path, pathSize);
  CHAR16 name[kNameChars];
  OptionName(static_cast<UINT16>(n), name);
  EFI_STATUS status = WriteGlobal(name, option, size);
  RuntimeFree(option);
  if (!EFI_ERROR(status)) *number = static_cast<UINT16>(n);
  return status;
}

// Keeps an existing option active: the boot manager skips inactive ones.
EFI_STATUS KeepActive(UINT16 number) {
  CHAR16 name[kNameChars];
  OptionName(number, name);
  UINTN size = 0;
  UINT8 *option = ReadGlobal(name, &size);
  if (option == nullptr) return EFI_NOT_FOUND;
  EFI_STATUS status = EFI_SUCCESS;
  // The attributes are little-endian and the active flag is bit 0, so the first byte is enough.
  // FindOption matched this option, so it had at least its 6-byte header.
  if ((option[0] & LOAD_OPTION_ACTIVE) == 0) {
    option[0] = static_cast<UINT8>(option[0] | LOAD_OPTION_ACTIVE);
    status = WriteGlobal(name, option, size);
  }
  RuntimeFree(option);
  return status;
}

// BootOrder with `number` first and nowhere else; written only when that
// changes it. An odd byte at the end of a damaged order is dropped.
EFI_STATUS PutFirstInBootOrder(UINT16 number) {
  UINTN size = 0;
  UINT8 *order = ReadGlobal(u"BootOrder", &size);
  // A missing BootOrder counts as empty, and the result is then an order with this one entry.
  UINTN count = order != nullptr ? size / 2 : 0;
  UINT16 first = 0;
  if (count > 0) memcpy(&first, order, sizeof first);
  bool elsewhere = false;
  for (UINTN i = 1; i < count; i++) {
    UINT16 entry;
    memcpy(&entry, order + 2 * i, sizeof entry);
    elsewhere = elsewhere || entry == number;
  }
  // Already in shape: first, not repeated, and no odd byte. Skipping the write here spares the
  // non-volatile store on later boots.
  if (count > 0 && first == number && !elsewhere && size % 2 == 0) {
    RuntimeFree(order);
    return EFI_SUCCESS;
  }
  // One more entry than before is the most it can take, when the number was not yet in the order.
  UINT16 *fresh = static_cast<UINT16 *>(RuntimeAllocZeroed((count + 1) * sizeof(UINT16)));
  if (fresh == nullptr) {
    RuntimeFree(order);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN n = 0;
  fresh[n++] = number;
  for (UINTN i = 0; i < count; i++) {
    UINT16 entry;
    memcpy(&entry, order + 2 * i, sizeof entry);
    // Dropping the old places of the number keeps the others in sequence: 0003 0001 0000 with
    // number 0001 becomes 0001 0003 0000.
    if (entry != number) fresh[n++] = entry;
  }
  EFI_STATUS status = WriteGlobal(u"BootOrder", fresh, n * sizeof(UINT16));
  RuntimeFree(fresh);
  RuntimeFree(order);
  return status;
}

}  // namespace

// Builds the path that identifies the option, looks for a stored option carrying it, reactivates
// that one or creates another, and then moves its number to the front. Repeating the call finds
// the same option again instead of adding a second.
EFI_STATUS RegisterBootHandoverOption(EFI_HANDLE boardImage) {
  UINTN pathSize = 0;
  UINT8 *path = BuildOptionPath(boardImage, &pathSize);
  if (path == nullptr) return EFI_NOT_FOUND;
  // A bit for each of the 65536 numbers takes 8192 bytes, static to keep them off the stack; it
  // must be cleared because it holds its contents between calls.
  static UINT8 used[0x10000 / 8];
  memset(used, 0, sizeof used);
  bool found = false;
  UINT16 number = 0;
  EFI_STATUS status = FindOption(path, pathSize, used, &found, &number);
  if (!EFI_ERROR(status)) status = found ? KeepActive(number) : CreateOption(path, pathSize, used, &number);
  RuntimeFree(path);
  // BootOrder is left alone on failure, so it does not gain a number whose option could not be
  // stored.
  if (EFI_ERROR(status)) return status;
  return PutFirstInBootOrder(number);
}
