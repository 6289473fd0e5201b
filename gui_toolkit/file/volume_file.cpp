// Opening a file of a file-system volume, or the media of a block device,
// for the GUI file layer.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "gui_file_handle.h"
#include "volume_tables.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

// The device's path followed by a media file-path node of `path` (UCS-2).
EFI_DEVICE_PATH_PROTOCOL *AppendFilePath(EFI_HANDLE device, const CHAR16 *path, UINTN pathBytes) {
  // A handle without a device path does not stop the open; null is then passed on as the path to
  // extend.
  EFI_DEVICE_PATH_PROTOCOL *devicePath = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(device, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&devicePath))))
    devicePath = nullptr;
  // pathBytes includes the terminator, so "\a" makes a node of 4 + 6 = 10 bytes.
  UINTN nodeLength = sizeof(EFI_DEVICE_PATH_PROTOCOL) + pathBytes;
  auto *node = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocZeroedPool(nodeLength));
  if (node == nullptr) return nullptr;
  node->Type = MEDIA_DEVICE_PATH;
  node->SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(node, nodeLength);
  memcpy(reinterpret_cast<UINT8 *>(node) + sizeof(EFI_DEVICE_PATH_PROTOCOL), path, pathBytes);
  EFI_DEVICE_PATH_PROTOCOL *joined = AddDevicePathNode(devicePath, node);
  // The node is released whether or not the join worked; only the joined path goes to the caller.
  FreePoolAndClear(reinterpret_cast<VOID **>(&node));
  return joined;
}

}  // namespace

// The path is widened to UCS-2 ("\" when empty); a path too long for a
// device-path node is refused.
EFI_STATUS OpenVolumeFile(GUI_FILE_HANDLE *record, const CHAR8 *path, UINT64 openMode) {
  if (record == nullptr || path == nullptr || record->DeviceHandle == nullptr) return EFI_INVALID_PARAMETER;
  UINTN length = 0;
  while (path[length] != 0) ++length;
  const CHAR8 *text = length == 0 ? "\\" : path;
  if (length == 0) length = 1;
  UINTN pathBytes = (length + 1) * sizeof(CHAR16);
  // A device-path node stores its length in 16 bits. With the 4-byte header and the terminator,
  // the longest path that passes has 32764 characters.
  if (pathBytes + sizeof(EFI_DEVICE_PATH_PROTOCOL) > 0xFFFF) return EFI_INVALID_PARAMETER;
  auto *wide = static_cast<CHAR16 *>(AllocZeroedPool(pathBytes));
  if (wide == nullptr) return EFI_OUT_OF_RESOURCES;
  // The terminator comes from the zeroed allocation, as the loop copies only the characters.
  for (UINTN i = 0; i < length; ++i) wide[i] = static_cast<UINT8>(text[i]);
  EFI_STATUS status = EFI_SUCCESS;
  // What is attached to the record from here on is not undone on a later failure;
  // ReleaseFileHandleRecord is there to free it.
  record->DevicePath = AppendFilePath(record->DeviceHandle, wide, pathBytes);
  if (record->DevicePath == nullptr) status = EFI_OUT_OF_RESOURCES;

  EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
  // Block I/O is optional, and a device without it simply adds no media data. LastBlock is an
  // index, hence the + 1: 512-byte blocks with LastBlock 2047 give 1048576 bytes.
  if (!EFI_ERROR(status) &&
      !EFI_ERROR(gBS->HandleProtocol(record->DeviceHandle, &EFI_BLOCK_IO_PROTOCOL_GUID,
                                     reinterpret_cast<VOID **>(&blockIo))) &&
      blockIo != nullptr && blockIo->Media != nullptr) {
    record->Media = *blockIo->Media;
    record->Size = static_cast<UINT64>(record->Media.BlockSize) * (record->Media.LastBlock + 1);
  }
  if (!EFI_ERROR(status) && record->Kind == GUI_FILE_FILE_SYSTEM) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
    EFI_FILE_PROTOCOL *root = nullptr;
    status = gBS->HandleProtocol(record->DeviceHandle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                 reinterpret_cast<VOID **>(&fs));
    if (!EFI_ERROR(status)) status = fs->OpenVolume(fs, &root);
    if (!EFI_ERROR(status)) {
      // A missing volume record is tolerated and leaves the field null, unlike the file record
      // below, which the size depends on.
      record->FileSystemInfo = static_cast<EFI_FILE_SYSTEM_INFO *>(GetFileInfoAllocated(root, &EFI_FILE_SYSTEM_INFO_ID));
      status = root->Open(root, &record->File, wide, openMode, 0);
      if (EFI_ERROR(status)) record->File = nullptr;
      // The opened file is a handle of its own, so the root can be closed at once, on success and
      // failure alike.
      root->Close(root);
    }
    if (!EFI_ERROR(status)) {
      record->FileInfo = static_cast<EFI_FILE_INFO *>(GetFileInfoAllocated(record->File, &EFI_FILE_INFO_ID));
      if (record->FileInfo == nullptr) status = EFI_DEVICE_ERROR;
    }
    // The file's length replaces the media size stored above.
    if (!EFI_ERROR(status)) record->Size = record->LoadedSize = record->FileInfo->FileSize;
  } else if (!EFI_ERROR(status)) {
    record->LoadedSize = record->Size;
  }
  // Failures after the allocation travel in status instead of returning early, so the wide path is
  // freed on every route.
  FreePoolAndClear(reinterpret_cast<VOID **>(&wide));
  return status;
}
