// The board's disk security driver over simulated ATA disks: each disk on
// a handle of its own with a device path through the SATA controller, the
// Disk Info protocol with its IDENTIFY data, and HDD_SECURITY_PROTOCOL; the
// driver's ready protocol is installed once the disk is set up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ata_disk.h"
#include "uefi/uefi.h"

struct HddSimDiskOptions {
  AtaDiskSpec spec;
  std::string stateFile;  // the disk's own state; empty: kept in memory only
  uint16_t port = 0;      // SATA port
  // IDENTIFY data returned in place of the disk's own (any length, as a
  // driver might report it); empty: the disk's.
  std::vector<uint8_t> identify;
};

// Installs one disk on a new handle on a running host firmware. Returns its
// index, -1 on failure.
int HddSimAddDisk(const HddSimDiskOptions &options);
// The disk at an index (null when there is none).
AtaDisk *HddSimDisk(size_t index);
EFI_HANDLE HddSimDiskHandle(size_t index);
// Takes a disk away (its protocols uninstalled), as a disk removed between
// two boots of setup would be.
bool HddSimRemoveDisk(size_t index);
// The disk's link goes down and comes back on a new handle while it keeps
// its power: its lock state and try count stay, and the driver's ready
// protocol is installed again.
bool HddSimReconnectDisk(size_t index);
// Forgets every disk (the firmware that held them is gone); the host
// firmware's stop does it too.
void HddSimReset();
