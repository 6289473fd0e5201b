// EFI_LOAD_OPTION as stored in Boot#### and Driver####: any program may
// write these, so every length is checked against the variable's size
// before a byte behind it is read.
#include <cstring>

#include "driver_runtime.h"
#include "boot_options.h"
#include "engine_utility.h"

namespace {

// Turns the raw bytes of an option variable into a view of pointers and lengths, then copies that
// view into a record that owns its memory. ParseLoadOption does the length checks and allocates
// nothing, so its pointers last only as long as the caller's bytes; FillBootOptionRecord builds on
// it, and FreeBootOptionRecord releases the result. The remaining functions examine device paths
// already in memory: one measures the first path of a list, the other recognises a BBS path.
constexpr UINTN kHeaderSize = 6;  // UINT32 attributes, UINT16 FilePathListLength

// Low byte first and one byte at a time, so p may have any alignment: 34 12 reads as 0x1234.
UINT16 Read16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }

// The length includes the node's own 4-byte header, which the caller must know to be readable.
UINTN NodeLength(const UINT8 *node) { return static_cast<UINTN>(node[2]) | (static_cast<UINTN>(node[3]) << 8); }

BOOLEAN IsEndEntire(const UINT8 *node) {
  return node[0] == END_DEVICE_PATH_TYPE && node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

// TRUE when the list is nodes of 4 bytes or more, back to back, that fill
// it exactly and whose last one is an end node.
BOOLEAN PathListIsSound(const UINT8 *list, UINTN size) {
  // This also rejects size 0, so the loop runs at least once and last is set before it is read.
  if (size < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return FALSE;
  UINTN at = 0;
  const UINT8 *last = nullptr;
  while (at < size) {
    if (size - at < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return FALSE;
    UINTN length = NodeLength(list + at);
    // A length of 0 would keep the loop in place for ever, and one beyond the rest would carry it
    // past the list.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || length > size - at) return FALSE;
    last = list + at;
    at += length;
  }
  return IsEndEntire(last);
}

}  // namespace

EFI_STATUS ParseLoadOption(const UINT8 *data, UINTN size, LOAD_OPTION_VIEW *view) {
  // The smallest option has 8 bytes: the header and the terminator of an empty description.
  if (data == nullptr || view == nullptr || size < kHeaderSize + sizeof(CHAR16)) return EFI_INVALID_PARAMETER;
  UINT16 listLength = Read16(data + 4);
  UINTN chars = 0;
  UINTN at = kHeaderSize;
  for (;; chars++, at += sizeof(CHAR16)) {
    // Each pass proves two bytes before stepping over them, so at never passes size and the
    // subtraction cannot wrap. A description without a terminator ends here.
    if (size - at < sizeof(CHAR16)) return EFI_INVALID_PARAMETER;
    if (Read16(data + at) == 0) break;
  }
  at += sizeof(CHAR16);
  if (listLength > size - at || !PathListIsSound(data + at, listLength)) return EFI_INVALID_PARAMETER;
  // The top byte is widened before its shift, because 24 bits would push it into the sign of an
  // int.
  view->Attributes = static_cast<UINT32>(data[0] | (data[1] << 8) | (data[2] << 16)) |
                     (static_cast<UINT32>(data[3]) << 24);
  view->Description = data + kHeaderSize;
  view->DescriptionChars = chars;
  view->FilePathList = data + at;
  view->FilePathListLength = listLength;
  at += listLength;
  // Whatever follows the path list is optional data. With size 20, description "AB" and a 4-byte
  // list, at goes from 6 to 12 to 16 and 4 bytes remain.
  view->OptionalDataSize = size - at;
  view->OptionalData = view->OptionalDataSize != 0 ? data + at : nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS FillBootOptionRecord(UINT16 number, const UINT8 *data, UINTN size, BOOT_OPTION *option) {
  LOAD_OPTION_VIEW view;
  EFI_STATUS status = ParseLoadOption(data, size, &view);
  if (EFI_ERROR(status)) return status;
  // The record is built locally, so a failure leaves *option as it was. Success overwrites it
  // without freeing, so the caller must pass one that owns nothing.
  BOOT_OPTION record = {};
  record.Number = number;
  record.Attributes = view.Attributes;
  // The extra zeroed character is the terminator, since the copy below leaves it out.
  record.Description = static_cast<CHAR16 *>(AllocZeroedPool((view.DescriptionChars + 1) * sizeof(CHAR16)));
  record.DevicePath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocZeroedPool(view.FilePathListLength));
  if (view.OptionalDataSize != 0) record.OptionalData = static_cast<UINT8 *>(AllocZeroedPool(view.OptionalDataSize));
  if (record.Description == nullptr || record.DevicePath == nullptr ||
      (view.OptionalDataSize != 0 && record.OptionalData == nullptr)) {
    FreeBootOptionRecord(&record);
    return EFI_OUT_OF_RESOURCES;
  }
  memcpy(record.Description, view.Description, view.DescriptionChars * sizeof(CHAR16));
  memcpy(record.DevicePath, view.FilePathList, view.FilePathListLength);
  if (view.OptionalDataSize != 0) memcpy(record.OptionalData, view.OptionalData, view.OptionalDataSize);
  record.OptionalDataSize = view.OptionalDataSize;
  *option = record;
  return EFI_SUCCESS;
}

// Resetting the whole record drops the stale counts as well as the pointers, so it can be filled
// again.
VOID FreeBootOptionRecord(BOOT_OPTION *option) {
  if (option == nullptr) return;
  FreePoolAndClear(&option->Description);
  FreePoolAndClear(&option->DevicePath);
  FreePoolAndClear(&option->OptionalData);
  FreePoolAndClear(&option->Devices);
  *option = BOOT_OPTION{};
}

// Returns the first path's size with its end node, or 0 if the list is malformed or has no such
// node. Nodes of 12 and 4 bytes give 16.
UINTN FirstDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *path, UINTN listSize) {
  if (path == nullptr) return 0;
  const auto *bytes = reinterpret_cast<const UINT8 *>(path);
  for (UINTN at = 0; listSize - at >= sizeof(EFI_DEVICE_PATH_PROTOCOL);) {
    UINTN length = NodeLength(bytes + at);
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || length > listSize - at) return 0;
    at += length;
    // at has already moved on, so the node just passed starts length bytes back.
    if (IsEndEntire(bytes + at - length)) return at;
  }
  return 0;
}

BOOLEAN IsLegacyGroupPath(const EFI_DEVICE_PATH_PROTOCOL *path, UINT16 *type) {
  if (path == nullptr || path->Type != BBS_DEVICE_PATH || path->SubType != BBS_BBS_DP) return FALSE;
  const auto *bytes = reinterpret_cast<const UINT8 *>(path);
  // The type lies behind the 4-byte header, so the node must declare its full size before it is
  // read. On FALSE, *type is unchanged.
  if (NodeLength(bytes) < SIZE_OF_BBS_BBS_DEVICE_PATH) return FALSE;
  if (type != nullptr) *type = Read16(bytes + 4);
  return TRUE;
}
