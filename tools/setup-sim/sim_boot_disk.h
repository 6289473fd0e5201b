// setup-sim's boot disk: the board's SATA disk over the state folder's
// "disk0" folder, with a loader file for each boot option the script
// writes, so that a later boot (a new process) finds and runs it. The host
// firmware recognises a loader by what the file holds; the loader records
// its run and returns an error, and during `post` it starts its operating
// system instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"
#include "uefi_host/boot/host_boot_images.h"

// Folder of the boot disk inside the state folder.
inline constexpr const char *kSimBootDiskName = "disk0";

// Adds the disk over DIR/disk0 (made when missing) and registers the image
// its loaders stand for; false with the reason in *why.
bool SimAddBootDisk(const std::string &stateDir, std::string *why);
// Writes option `number`'s loader, \EFI\OPTIONNNNN\LOADER.EFI on the disk,
// and gives the device path to it (end node included); false with *why.
bool SimWriteLoader(uint16_t number, std::vector<uint8_t> *devicePath, std::string *why);
// The option whose loader a run was, or -1 when the run was no loader's.
int SimLoaderOption(const HostBootImageRun &run);
