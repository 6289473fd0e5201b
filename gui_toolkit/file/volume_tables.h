// The volume tables of the GUI file layer, rebuilt by RefreshVolumeHandles:
// the handles of block devices, firmware volumes, load-file devices and
// file-system volumes, and each file-system volume's information record.
#pragma once

#include "uefi/uefi.h"
#include "uefi/protocols/file.h"

struct GUI_VOLUME_LIST {
  EFI_HANDLE *Handles;
  UINTN Count;
};

struct GUI_VOLUME_TABLES {
  GUI_VOLUME_LIST BlockDevices;
  GUI_VOLUME_LIST FirmwareVolumes;
  GUI_VOLUME_LIST LoadFileDevices;
  GUI_VOLUME_LIST FileSystems;
  EFI_FILE_SYSTEM_INFO **FileSystemInfo;  // one per file system; null when it could not be read
};

extern GUI_VOLUME_TABLES gGuiVolumes;

// Frees the tables (at driver unload).
VOID ReleaseVolumeTables();
// Reads a file's or volume's information record of `type` into a new pool
// buffer; null on failure.
VOID *GetFileInfoAllocated(EFI_FILE_PROTOCOL *file, const EFI_GUID *type);
