// The board's disks for the boot manager: SATA and NVMe disks and a USB
// stick, each a controller (device path, PCI I/O with its configuration
// identity), a whole-disk handle (device path, Block I/O, Disk I/O, Disk
// Info with real identify data) and a GPT partition (device path ending in
// a hard-drive node, Block I/O, a Simple File System), named by a disk
// driver's Component Name 2 the way the firmware's disk drivers name them:
// SATA and USB by the driver that holds the disk's Disk I/O, NVMe by the
// driver of the controller for its namespace child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

enum class BoardDiskKind { Sata, Nvme, Usb };

struct BoardDiskSpec {
  BoardDiskKind kind = BoardDiskKind::Sata;
  std::string model = "SIM SATA SSD 512GB";  // ATA or NVMe model; USB: vendor (8) then product
  uint32_t port = 0;                         // SATA port or USB port
  uint8_t pciDevice = 0x11, pciFunction = 0;
  // A controller behind a bridge: the bridge's device and function on bus
  // 0 (its node comes first in the path) and the controller's bus.
  int bridgeDevice = -1;
  uint8_t bridgeFunction = 0, pciBus = 0;
  uint16_t pciVendor = 0x1022, pciDeviceId = 0x7901;
  bool fileSystem = true;  // the partition has a file system
  // SATA: the capacity the IDENTIFY data gives (48-bit count), and a
  // packet (ATAPI) device instead of a disk.
  uint64_t sectors = 1000215216;
  bool atapi = false;
  bool named = true;       // the disk driver answers a name
  std::u16string name;     // the name it answers; empty: the model as the identify data holds it
  uint32_t partitionTag = 0;  // makes the partition's GPT signature unique
};

struct BoardDisk {
  EFI_HANDLE controller = nullptr;
  EFI_HANDLE disk = nullptr;
  EFI_HANDLE partition = nullptr;
  std::vector<uint8_t> hardDriveNode;  // the partition's hard-drive node (42 bytes)
};

// Adds a disk (kept until HostFirmwareStop); disks with the same PCI
// location share their controller. A SATA disk's channel (Disk Info
// WhichIde) is its port. False when the firmware refuses.
bool BoardAddDisk(const BoardDiskSpec &spec, BoardDisk *disk);
// The short-form boot path of a file on the disk's partition: its
// hard-drive node, a file-path node and an end node.
std::vector<uint8_t> BoardDiskShortFormPath(const BoardDisk &disk, const std::u16string &file);
