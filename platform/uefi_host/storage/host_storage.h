// Simulated drives and firmware volumes of the host firmware: host folders
// as Simple File System volumes, image files as block devices, and firmware
// volumes whose files and sections the host holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_firmware.h"
#include "uefi/protocols/firmware_volume2.h"

enum class HostDriveKind { UsbStick, SataDisk, NvmeDisk, CdRom };

struct HostDriveOptions {
  std::u16string label = u"HOSTDRIVE";
  bool readOnly = false;
  bool removable = false;        // USB sticks and CD-ROMs are removable whatever this says
  uint64_t capacity = 1ULL << 30;  // bytes; writes that would pass it fail with EFI_VOLUME_FULL
  uint32_t blockSize = 512;
  uint32_t mediaId = 1;
  uint32_t ioAlign = 0;          // Block I/O buffer alignment; 0 or 1 = none
  bool failCreate = false;       // Open with EFI_FILE_MODE_CREATE of a new file fails (EFI_ACCESS_DENIED)
};

// Adds a drive over a host folder: a handle with a device path, Simple File
// System, Block I/O and Disk I/O. Every path opened through it stays inside
// the folder. Returns null when the firmware is not running or the folder is
// not a directory.
EFI_HANDLE HostAddDrive(HostDriveKind kind, const std::string &folder,
                        const HostDriveOptions &options = HostDriveOptions());
// Adds a block device over an image file (Block I/O, Disk I/O and a device
// path, no file system). The image size must be a whole number of blocks.
EFI_HANDLE HostAddDiskImage(HostDriveKind kind, const std::string &imagePath,
                            const HostDriveOptions &options = HostDriveOptions());
// Adds a drive over a FAT12, FAT16 or FAT32 file-system image (as mtools or
// dosfstools make it): Block I/O and Disk I/O over the image, and a Simple
// File System that our own read-only FAT reader serves through that Disk
// I/O, as a firmware's FAT driver does. The volume label is the image's.
// Opening for writing gives EFI_WRITE_PROTECTED. Null when the image cannot
// be opened or holds no FAT volume the reader knows.
EFI_HANDLE HostAddFatImage(HostDriveKind kind, const std::string &imagePath,
                           const HostDriveOptions &options = HostDriveOptions());
// Removes a drive (its protocols are uninstalled); open files on it then fail
// with EFI_MEDIA_CHANGED. Returns false for an unknown handle.
bool HostRemoveDrive(EFI_HANDLE drive);

// ---- Firmware volumes -------------------------------------------------------

struct HostFvSection {
  EFI_SECTION_TYPE type = EFI_SECTION_RAW;
  std::vector<uint8_t> data;  // section body, without the common header
};
// Section bodies in the layouts their types define.
HostFvSection HostFvRawSection(const std::vector<uint8_t> &data);
HostFvSection HostFvFreeformSection(const EFI_GUID &subtype, const std::vector<uint8_t> &data);
HostFvSection HostFvUiSection(const std::u16string &name);
HostFvSection HostFvPe32Section(const std::vector<uint8_t> &image);

struct HostFvFile {
  EFI_GUID name = {};
  EFI_FV_FILETYPE type = EFI_FV_FILETYPE_FREEFORM;
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  std::vector<HostFvSection> sections;  // ignored for EFI_FV_FILETYPE_RAW files
  std::vector<uint8_t> raw;             // contents of a raw file
};

// Adds a firmware volume with these files on a new handle: Firmware Volume 2,
// a Fv(name) device path, and Firmware Volume Block over the volume laid out
// in memory as on flash (volume header, firmware files with their sections),
// whose address GetPhysicalAddress gives. Returns null when the firmware is
// not running.
EFI_HANDLE HostAddFirmwareVolume(const EFI_GUID &volumeName, const std::vector<HostFvFile> &files);
// The in-memory image of a volume that HostAddFirmwareVolume added (empty
// for an unknown handle).
std::vector<uint8_t> HostFirmwareVolumeImage(EFI_HANDLE volume);

// ---- Load-file devices ------------------------------------------------------

// Adds a device with Load File and a device path (a MAC address node) that
// hands out `file` whole: LoadFile with a buffer too small (or none) gives
// EFI_BUFFER_TOO_SMALL and the size. Null when the firmware is not running.
EFI_HANDLE HostAddLoadFileDevice(const std::vector<uint8_t> &file);
// LoadFile calls the device has answered.
unsigned HostLoadFileCalls(EFI_HANDLE device);
