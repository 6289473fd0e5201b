// The device-neutral file handle of the GUI file layer: a name of the form
// volume, colon, path opens a file of a file-system volume (fsN: or a volume
// label), a firmware-volume file or section (fvN:), a block-device window
// (bN:) or a load-file device (lN:); memory ranges are opened by address.
#pragma once

#include "uefi/uefi.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/file.h"
#include "uefi/protocols/firmware_volume2.h"
#include "uefi/protocols/load_file.h"

enum GUI_FILE_DEVICE_KIND : UINT32 {
  GUI_FILE_LOAD_FILE = 0,
  GUI_FILE_MEMORY = 1,
  GUI_FILE_FIRMWARE_VOLUME = 2,
  GUI_FILE_FILE_SYSTEM = 3,
  GUI_FILE_BLOCK_DEVICE = 4,
};

// Fields a kind does not need stay zero.
struct GUI_FILE_HANDLE {
  UINT32 Kind;                              // GUI_FILE_DEVICE_KIND
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;     // owned
  EFI_HANDLE DeviceHandle;
  UINT64 Position;
  UINT64 Size;                              // bytes that may be read
  UINT64 Start;                             // memory: first address; block: first byte of the window
  UINT64 LoadedSize;                        // the size the device reported
  UINT8 *Data;                              // memory address, or the whole file once read
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv;
  EFI_GUID FileName;                        // all zero: the whole volume
  UINT8 SectionType;                        // 0: the whole file
  UINT8 FileType;
  UINT32 FileAttributes;
  UINT64 VolumeBase;                        // memory-mapped address of a firmware volume
  EFI_FILE_PROTOCOL *File;
  EFI_FILE_SYSTEM_INFO *FileSystemInfo;     // owned
  EFI_FILE_INFO *FileInfo;                  // owned
  EFI_BLOCK_IO_MEDIA Media;
  UINT64 BlockStart;
  EFI_LOAD_FILE_PROTOCOL *LoadFile;
  UINT8 BufferOwned;                        // Data was allocated by a read
};

// Opens `name` (ASCII: volume, colon, path). `openMode` goes to the file
// system; `defaultSectionType` is the section a firmware-volume file is read
// from unless the name gives one (0: the whole file). Null when the name is
// refused or nothing opens. Memory names ("aN:") are refused here: a memory
// range is opened only by OpenMemoryFileHandle.
GUI_FILE_HANDLE *OpenFileHandle(const CHAR8 *name, UINT64 openMode, UINT8 defaultSectionType);
// A handle over `length` bytes at `start`; null for a null start, a zero
// length or a range that passes the top of the address space.
GUI_FILE_HANDLE *OpenMemoryFileHandle(const VOID *start, UINT64 length);
EFI_STATUS CloseFileHandle(GUI_FILE_HANDLE *handle);
// The bytes that may be read; 0 for a bad handle or a size that cannot be learned.
UINT64 GetFileHandleSize(GUI_FILE_HANDLE *handle);
// Origin 0 start, 1 current, 2 end (offset 0 only). EFI_NOT_FOUND for a
// position past the end or another origin, EFI_UNSUPPORTED on a load-file
// device or for a non-zero offset from the end.
EFI_STATUS SeekFileHandle(GUI_FILE_HANDLE *handle, UINT64 offset, UINTN origin);
// Reads up to *count bytes at the position into buffer; *count becomes the
// bytes really read, fewer at the end of the file. EFI_END_OF_FILE when
// nothing is left; on any failure *count is 0 and the position unchanged.
EFI_STATUS ReadFileHandle(GUI_FILE_HANDLE *handle, VOID *buffer, UINT64 *count);
// Rebuilds the volume tables (block devices, firmware volumes, load-file
// devices, file-system volumes with their information records).
VOID RefreshVolumeHandles();

// The per-kind openers OpenFileHandle uses, on a record whose DeviceHandle is set.
EFI_STATUS OpenVolumeFile(GUI_FILE_HANDLE *record, const CHAR8 *path, UINT64 openMode);
EFI_STATUS OpenFvFile(GUI_FILE_HANDLE *record, const CHAR8 *fileName, UINT8 sectionType);
// Frees what the per-kind openers and reads attached to a record.
VOID ReleaseFileHandleRecord(GUI_FILE_HANDLE *record);
