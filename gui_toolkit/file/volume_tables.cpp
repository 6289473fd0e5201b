// The volume tables: rebuilt before every open, so that volumes that come
// and go between opens are seen.
#include "volume_tables.h"

#include "driver_runtime.h"
#include "engine_utility.h"
#include "gui_file_handle.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/firmware_volume2.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/simple_file_system.h"

// Holds the shared tables of device handles and one information record per file system.
// RefreshVolumeHandles drops the old tables, asks boot services for the handles of four protocols,
// then reads each volume's record through its root directory. Record i belongs to file-system
// handle i, so the two arrays are built and released together. A refresh frees the previous arrays
// and records, so no pointer into them may be kept across one.
GUI_VOLUME_TABLES gGuiVolumes;

namespace {

VOID FreeList(GUI_VOLUME_LIST *list) {
  FreePoolAndClear(reinterpret_cast<VOID **>(&list->Handles));
  list->Count = 0;
}

VOID LocateList(const EFI_GUID *protocol, GUI_VOLUME_LIST *list) {
  FreeList(list);
  // Having no handle with the protocol is reported as an error by boot services; here it just
  // becomes an empty list.
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, protocol, nullptr, &list->Count, &list->Handles))) {
    list->Handles = nullptr;
    list->Count = 0;
  }
}

// The volume's information record, or null when its root cannot be opened.
EFI_FILE_SYSTEM_INFO *ReadVolumeInfo(EFI_HANDLE handle) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, reinterpret_cast<VOID **>(&fs))) ||
      fs == nullptr)
    return nullptr;
  EFI_FILE_PROTOCOL *root = nullptr;
  if (EFI_ERROR(fs->OpenVolume(fs, &root)) || root == nullptr) return nullptr;
  auto *info = static_cast<EFI_FILE_SYSTEM_INFO *>(GetFileInfoAllocated(root, &EFI_FILE_SYSTEM_INFO_ID));
  root->Close(root);
  return info;
}

}  // namespace

VOID *GetFileInfoAllocated(EFI_FILE_PROTOCOL *file, const EFI_GUID *type) {
  UINTN size = 0;
  EFI_STATUS status = file->GetInfo(file, type, &size, nullptr);
  // The call with a zero size is expected to fail with EFI_BUFFER_TOO_SMALL and report the size
  // needed. Any other answer, success included, counts as no record.
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return nullptr;
  // Two extra zero bytes keep a label that the record does not end terminated.
  VOID *info = AllocZeroedPool(size + sizeof(CHAR16));
  if (info == nullptr) return nullptr;
  if (EFI_ERROR(file->GetInfo(file, type, &size, info))) {
    FreePoolAndClear(&info);
    return nullptr;
  }
  return info;
}

VOID ReleaseVolumeTables() {
  FreeList(&gGuiVolumes.BlockDevices);
  FreeList(&gGuiVolumes.FirmwareVolumes);
  FreeList(&gGuiVolumes.LoadFileDevices);
  if (gGuiVolumes.FileSystemInfo != nullptr) {
    // The records go before the handle list, because that list's Count bounds this loop.
    for (UINTN i = 0; i < gGuiVolumes.FileSystems.Count; ++i)
      FreePoolAndClear(reinterpret_cast<VOID **>(&gGuiVolumes.FileSystemInfo[i]));
    FreePoolAndClear(reinterpret_cast<VOID **>(&gGuiVolumes.FileSystemInfo));
  }
  FreeList(&gGuiVolumes.FileSystems);
}

VOID RefreshVolumeHandles() {
  if (gBS == nullptr) return;
  ReleaseVolumeTables();
  LocateList(&EFI_BLOCK_IO_PROTOCOL_GUID, &gGuiVolumes.BlockDevices);
  LocateList(&EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, &gGuiVolumes.FirmwareVolumes);
  LocateList(&EFI_LOAD_FILE_PROTOCOL_GUID, &gGuiVolumes.LoadFileDevices);
  LocateList(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &gGuiVolumes.FileSystems);
  if (gGuiVolumes.FileSystems.Count == 0) return;
  gGuiVolumes.FileSystemInfo =
      static_cast<EFI_FILE_SYSTEM_INFO **>(AllocZeroedPool(gGuiVolumes.FileSystems.Count * sizeof(VOID *)));
  if (gGuiVolumes.FileSystemInfo == nullptr) {
    // Dropping the handles too keeps the rule that a non-empty file-system list has a record array
    // beside it.
    FreeList(&gGuiVolumes.FileSystems);
    return;
  }
  // An unreadable volume keeps its slot with a null record, so the indexes stay aligned.
  for (UINTN i = 0; i < gGuiVolumes.FileSystems.Count; ++i)
    gGuiVolumes.FileSystemInfo[i] = ReadVolumeInfo(gGuiVolumes.FileSystems.Handles[i]);
}
