// Our read-only FAT12/16/32 reader: the volume found on a device's Disk I/O
// and the file records behind its EFI_FILE_PROTOCOL.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "uefi/protocols/disk_io.h"
#include "uefi/protocols/file.h"
#include "uefi/protocols/simple_file_system.h"

struct FatVolume;

struct FatSfsInstance {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
  FatVolume *volume;
};

// One directory entry: the long name when a valid one precedes it, else
// the 8.3 name (with its lower-case flags applied).
struct FatEntry {
  std::u16string name;
  uint8_t attributes = 0;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
  uint16_t createDate = 0, createTime = 0, accessDate = 0, writeDate = 0, writeTime = 0;
};

struct FatFile;

struct FatVolume {
  FatSfsInstance sfs;
  EFI_HANDLE handle = nullptr;
  EFI_DISK_IO_PROTOCOL *diskIo = nullptr;
  uint32_t mediaId = 0;
  bool removed = false;
  unsigned fatBits = 0;  // 12, 16 or 32
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint64_t fatOffset = 0;       // bytes from the device start
  uint32_t fatBytes = 0;        // one FAT
  uint64_t rootOffset = 0;      // FAT12/16 fixed root directory
  uint32_t rootBytes = 0;
  uint32_t rootCluster = 0;     // FAT32
  uint64_t dataOffset = 0;      // cluster 2
  uint32_t clusterCount = 0;
  uint64_t volumeBytes = 0;
  std::u16string label;
  std::vector<uint8_t> fat;     // the first FAT, read whole at mount
  std::set<FatFile *> openFiles;

  uint32_t clusterBytes() const { return bytesPerSector * sectorsPerCluster; }
};

struct FatFileInstance {
  EFI_FILE_PROTOCOL protocol;
  FatFile *file;
};

struct FatFile {
  FatFileInstance instance;
  FatVolume *volume = nullptr;
  FatEntry entry;                   // the root has an empty name and the directory attribute
  bool isRoot = false;
  std::vector<uint32_t> chain;      // the clusters of the file or directory, in order
  std::vector<FatEntry> children;   // directories: their entries (no "." or "..")
  std::vector<FatEntry> parents;    // the path from the root down to this entry's parent
  uint64_t position = 0;            // files: byte offset; directories: next child
};

// Reads size bytes at offset from the device; EFI_DEVICE_ERROR when the
// Disk I/O read fails.
EFI_STATUS FatReadBytes(FatVolume *volume, uint64_t offset, size_t size, void *buffer);
// The cluster chain that starts at `first`; EFI_VOLUME_CORRUPTED for a
// cluster out of range or a loop.
EFI_STATUS FatClusterChain(FatVolume *volume, uint32_t first, std::vector<uint32_t> *chain);
// The entries of the directory held by `chain` (the fixed root when
// `fixedRoot`).
EFI_STATUS FatReadDirectory(FatVolume *volume, bool fixedRoot, const std::vector<uint32_t> &chain,
                            std::vector<FatEntry> *entries);
// A file record for an entry (children read for a directory), or for the
// root when `root` is set. Null with *status on failure.
FatFile *FatOpenEntry(FatVolume *volume, const FatEntry &entry, bool root, std::vector<FatEntry> parents,
                      EFI_STATUS *status);
void FatFreeFile(FatFile *file);
// Clusters marked free in the first FAT.
uint64_t FatFreeClusters(const FatVolume *volume);
