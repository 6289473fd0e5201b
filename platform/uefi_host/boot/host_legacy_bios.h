// The compatibility support module on the host: a Legacy BIOS protocol
// whose BBS and HDD tables the test or board gives, with the devices'
// description strings in simulated real-mode memory, and a LegacyBoot that
// records what it was asked to boot instead of leaving the firmware.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_firmware.h"
#include "uefi/protocols/legacy_bios.h"

struct HostBbsDevice {
  uint16_t deviceType = BBS_HARDDISK;
  std::string description;  // empty: no description string (0:0)
  EFI_HANDLE handle = nullptr;  // kept in the entry's IBV1/IBV2 words
  uint32_t bus = 0, device = 0, function = 0;
  uint8_t assignedDriveNumber = 0;
  uint16_t bootPriority = BBS_UNPRIORITIZED_ENTRY;
};

// One LegacyBoot call.
struct HostLegacyBootRecord {
  bool nullPath = false;
  std::vector<uint8_t> path;         // the BBS device path given, end node included
  std::vector<uint16_t> priorities;  // BootPriority of every BBS entry at the call
  UINT32 loadOptionsSize = 0;
};

// Installs the protocol on a new handle with these entries (BBS index =
// position) and HDD_INFO channels. Null when the firmware is not running.
// Description strings live below 1 MiB at their real-mode addresses; where
// that memory cannot be had they are left out (0:0).
EFI_HANDLE HostLegacyBiosInstall(const std::vector<HostBbsDevice> &devices, const std::vector<HDD_INFO> &hddInfo);
void HostLegacyBiosUninstall();
// The table the protocol hands out (edited in place by the driver).
BBS_TABLE *HostBbsTable();
uint16_t HostBbsCount();
// What every LegacyBoot call was given, in order.
const std::vector<HostLegacyBootRecord> &HostLegacyBootLog();
// The status the following LegacyBoot calls return (EFI_SUCCESS stands for
// a boot that happened).
void HostLegacyBootResult(EFI_STATUS status);
