// Device paths: measuring, copying, joining and building file paths.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"

namespace {

constexpr UINTN kNodeHeaderSize = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// The 16-bit little-endian length of a node, header included.
UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return static_cast<UINTN>(node->Length[0]) | (static_cast<UINTN>(node->Length[1]) << 8);
}

// Stores a node's length in its two little-endian bytes.
void SetNodeLength(EFI_DEVICE_PATH_PROTOCOL *node, UINTN length) {
  node->Length[0] = static_cast<UINT8>(length & 0xFF);
  node->Length[1] = static_cast<UINT8>(length >> 8);
}

// True for the end-of-entire-path node; an end-of-instance node is not the end.
bool IsEndNode(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

// Writes the 4-byte end node at `at`.
void WriteEndNode(UINT8 *at) {
  EFI_DEVICE_PATH_PROTOCOL *end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(at);
  end->Type = END_DEVICE_PATH_TYPE;
  end->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetNodeLength(end, kNodeHeaderSize);
}

// Bytes of the nodes before the end node (or before the node that stopped
// the walk); *ended tells whether a real end node was reached.
UINTN BodySize(const EFI_DEVICE_PATH_PROTOCOL *path, bool *ended) {
  *ended = false;
  if (path == nullptr) return 0;
  const UINT8 *start = reinterpret_cast<const UINT8 *>(path);
  const UINT8 *at = start;
  for (;;) {
    const EFI_DEVICE_PATH_PROTOCOL *node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(at);
    // A length below the header would re-read the same bytes as a new node
    // (or never move at all), so it ends the walk like type 0 does.
    if (node->Type == 0 || NodeLength(node) < kNodeHeaderSize) break;
    if (IsEndNode(node)) {
      *ended = true;
      break;
    }
    at += NodeLength(node);
  }
  return static_cast<UINTN>(at - start);
}

// New pool path of the bodies of `first` and `second`, then an end node.
// Either may be null; `secondBytes` limits what is taken of the second.
EFI_DEVICE_PATH_PROTOCOL *Concatenate(const EFI_DEVICE_PATH_PROTOCOL *first, const void *second,
                                      UINTN secondBytes) {
  bool ended;
  UINTN firstBytes = BodySize(first, &ended);
  UINT8 *copy = static_cast<UINT8 *>(AllocBootPool(firstBytes + secondBytes + kNodeHeaderSize));
  if (copy == nullptr) return nullptr;
  if (firstBytes != 0) memcpy(copy, first, firstBytes);
  if (secondBytes != 0) memcpy(copy + firstBytes, second, secondBytes);
  WriteEndNode(copy + firstBytes + secondBytes);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(copy);
}

}  // namespace

// MeasureDevicePath: body plus the end node; a walk cut short by a bad node
// counts only the nodes before it.
UINTN MeasureDevicePath(const EFI_DEVICE_PATH_PROTOCOL *path) {
  bool ended;
  UINTN bytes = BodySize(path, &ended);
  return ended ? bytes + kNodeHeaderSize : bytes;
}

// CloneDevicePath: a pool copy. A path whose walk was cut short gets an end
// node after the nodes kept, so the copy can always be walked safely.
EFI_DEVICE_PATH_PROTOCOL *CloneDevicePath(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr) return nullptr;
  return Concatenate(path, nullptr, 0);
}

// JoinDevicePaths: first's nodes, then second's, then one end node.
EFI_DEVICE_PATH_PROTOCOL *JoinDevicePaths(const EFI_DEVICE_PATH_PROTOCOL *first,
                                          const EFI_DEVICE_PATH_PROTOCOL *second) {
  bool ended;
  UINTN secondBytes = BodySize(second, &ended);
  return Concatenate(first, second, secondBytes);
}

// AddDevicePathNode: appends one node (its declared length) to a copy of the
// path. A node too short to hold its own header is not added.
EFI_DEVICE_PATH_PROTOCOL *AddDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *path,
                                            const EFI_DEVICE_PATH_PROTOCOL *node) {
  UINTN nodeBytes = node != nullptr ? NodeLength(node) : 0;
  if (nodeBytes < kNodeHeaderSize) nodeBytes = 0;
  return Concatenate(path, node, nodeBytes);
}

// BuildFileDevicePath: a media file-path node with the name and its zero, after
// the handle's device path when the handle has one. Null for a null name or one
// too long for the 16-bit node length.
EFI_DEVICE_PATH_PROTOCOL *BuildFileDevicePath(EFI_HANDLE handle, const CHAR16 *fileName) {
  if (fileName == nullptr) return nullptr;
  UINTN characters = 0;
  while (fileName[characters] != 0) ++characters;
  UINTN nodeBytes = kNodeHeaderSize + (characters + 1) * sizeof(CHAR16);
  if (nodeBytes > 0xFFFF) return nullptr;

  UINT8 *fileNode = static_cast<UINT8 *>(AllocBootPool(nodeBytes + kNodeHeaderSize));
  if (fileNode == nullptr) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *header = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(fileNode);
  header->Type = MEDIA_DEVICE_PATH;
  header->SubType = MEDIA_FILEPATH_DP;
  SetNodeLength(header, nodeBytes);
  memcpy(fileNode + kNodeHeaderSize, fileName, (characters + 1) * sizeof(CHAR16));
  WriteEndNode(fileNode + nodeBytes);

  EFI_DEVICE_PATH_PROTOCOL *devicePath = nullptr;
  if (handle == nullptr || gBS == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&devicePath))) ||
      devicePath == nullptr) {
    return header;
  }
  EFI_DEVICE_PATH_PROTOCOL *joined = AddDevicePathNode(devicePath, header);
  FreePoolAndClear(&fileNode);
  return joined;
}
