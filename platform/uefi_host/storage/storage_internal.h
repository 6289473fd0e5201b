// Internal records of the simulated drives: the drive, its protocol
// instances, and the open-file records behind EFI_FILE_PROTOCOL.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/host_storage.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/disk_io.h"
#include "uefi/protocols/file.h"
#include "uefi/protocols/simple_file_system.h"

struct HostDrive;

// Each protocol instance carries its drive right after the interface, so a
// This pointer leads back to the drive.
struct SfsInstance {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
  HostDrive *drive;
};
struct BlockIoInstance {
  EFI_BLOCK_IO_PROTOCOL protocol;
  HostDrive *drive;
};
struct DiskIoInstance {
  EFI_DISK_IO_PROTOCOL protocol;
  HostDrive *drive;
};

struct HostFile;
struct FileInstance {
  EFI_FILE_PROTOCOL protocol;
  HostFile *file;
};

struct HostDrive {
  HostDriveKind kind;
  HostDriveOptions options;
  bool isFolder = false;
  bool removed = false;
  std::string root;       // canonical host folder (folder drives)
  int imageFd = -1;       // image drives
  std::u16string label;
  EFI_HANDLE handle = nullptr;
  std::vector<uint8_t> devicePath;
  SfsInstance sfs;
  BlockIoInstance blockIo;
  DiskIoInstance diskIo;
  EFI_BLOCK_IO_MEDIA media;
  // Folder drives have no image behind their Block I/O: blocks read as zeros
  // until written, and written blocks are kept here.
  std::map<uint64_t, std::vector<uint8_t>> blocks;
  std::set<HostFile *> openFiles;
};

struct HostFile {
  FileInstance instance;
  HostDrive *drive;
  std::vector<std::string> path;  // host names of the components below the root
  std::string hostPath;           // resolved host path
  bool isDirectory = false;
  bool writable = false;
  int fd = -1;
  uint64_t position = 0;
  std::vector<std::string> entries;  // directory snapshot, "." and ".." first below the root
  size_t nextEntry = 0;
};

// Path resolution (host_path.cpp). Resolves name against base (components
// below the root) into host components and the real host path. *exists says
// whether the final component exists. Escapes above the root and symlinks
// leading out are EFI_ACCESS_DENIED; names invalid on FAT and missing parent
// folders are EFI_NOT_FOUND.
EFI_STATUS ResolveDrivePath(const HostDrive &drive, const std::vector<std::string> &base, const CHAR16 *name,
                            std::vector<std::string> *components, std::string *hostPath, bool *exists);
// True when hostPath is the root or lies below it, after resolving symlinks.
bool InsideRoot(const HostDrive &drive, const std::string &hostPath);
std::string JoinHostPath(const std::string &root, const std::vector<std::string> &components);
std::string Utf16ToUtf8(const std::u16string &text);
std::u16string Utf8ToUtf16(const std::string &text);
// The directory's entries that stay inside the root, sorted by name.
std::vector<std::string> ListDirectory(const HostDrive &drive, const std::string &hostPath);
// Bytes held by regular files below the root.
uint64_t FolderBytesUsed(const HostDrive &drive);

// File protocol (file_protocol.cpp, file_info.cpp).
HostFile *NewHostFile(HostDrive *drive, std::vector<std::string> components, std::string hostPath, bool writable,
                      EFI_STATUS *status);
void FreeHostFile(HostFile *file);
EFI_STATUS EFIAPI HostFileGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize,
                                  VOID *Buffer);
EFI_STATUS EFIAPI HostFileSetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN BufferSize,
                                  const VOID *Buffer);
EFI_STATUS EFIAPI HostFileFlush(EFI_FILE_PROTOCOL *This);
// Copies an information record out under GetInfo's size rules.
EFI_STATUS CopyInfoRecord(const std::vector<uint8_t> &record, UINTN *BufferSize, VOID *Buffer);
// True for the open modes a file Open accepts: read, read-write, read-write-create.
bool ValidOpenMode(UINT64 mode);
// Builds the EFI_FILE_INFO record of a host path under the given name.
std::vector<uint8_t> BuildFileInfo(const std::string &hostPath, const std::u16string &name);

// Block I/O and Disk I/O (block_io.cpp).
void InitBlockProtocols(HostDrive *drive);

inline HostFile *FileOf(EFI_FILE_PROTOCOL *This) { return reinterpret_cast<FileInstance *>(This)->file; }

// Pool memory for buffers handed to the caller (boot-services pool).
void *HostPoolAlloc(size_t size);
