// The board's boot devices on the host firmware: a SATA disk and a USB
// stick over host folders, and the compatibility module's BBS table with
// a floppy, that disk, a CD/DVD drive, the stick and the onboard network.
#pragma once

#include <string>

#include "uefi/uefi.h"

// BBS indexes of the board's table.
constexpr UINT16 kBoardBbsFloppy = 0;
constexpr UINT16 kBoardBbsDisk = 1;
constexpr UINT16 kBoardBbsCdrom = 2;
constexpr UINT16 kBoardBbsStick = 3;
constexpr UINT16 kBoardBbsNetwork = 4;
constexpr UINT16 kBoardBbsCount = 5;

struct BoardBootDevices {
  EFI_HANDLE disk = nullptr;
  EFI_HANDLE stick = nullptr;
  EFI_HANDLE legacyBios = nullptr;
};

// Adds the board's SATA disk (8 GiB) over a folder, which its partition's
// file system shows; null when it cannot be added.
EFI_HANDLE BoardAddBootDisk(const std::string &folder);

// Adds the disk (8 GiB) and the stick (7633 MiB, USB I/O of vendor 0x0781,
// product 0x5581, serial "4C530001230917110253") over the two folders and,
// when `withLegacy`, the Legacy BIOS protocol with the board's BBS table.
// Null members for what could not be added.
BoardBootDevices BoardAddBootDevices(const std::string &diskFolder, const std::string &stickFolder,
                                     bool withLegacy = true);
