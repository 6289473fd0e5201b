// setup-sim's boot disk and its loaders (see sim_boot_disk.h).
#include "sim_boot_disk.h"

#include <cstdio>
#include <cstring>

#include "../common/host_file.h"
#include "board_sim/boot/board_boot_devices.h"
#include "driver_runtime.h"
#include "sim_post_flow.h"
#include "uefi/protocols/device_path.h"

namespace {

// What every loader file begins with; the host firmware finds the image by it.
const char kLoaderMarker[] = "setup-sim boot loader\n";

// The disk that SimAddBootDisk sets up and SimWriteLoader writes to; a null handle means there is
// no disk.
struct BootDisk {
  std::string folder;
  EFI_HANDLE handle = nullptr;
};
BootDisk gDisk;

std::string Hex4(unsigned value) {
  char text[8];
  snprintf(text, sizeof(text), "%04X", value & 0xFFFF);
  return text;
}

}  // namespace

bool SimAddBootDisk(const std::string &stateDir, std::string *why) {
  // Clears the handle first, so a failure to make the folder leaves no disk from an earlier call.
  gDisk = BootDisk{stateDir + "/" + kSimBootDiskName, nullptr};
  std::string error;
  if (!host_file::MakeFolders(gDisk.folder, &error)) {
    *why = error;
    return false;
  }
  gDisk.handle = BoardAddBootDisk(gDisk.folder);
  HostBootImageSpec spec;
  spec.sourceMarker = kLoaderMarker;
  // The terminator is left out of the size, because in a loader file the marker is followed
  // directly by the option's name.
  spec.sourceMarkerSize = sizeof(kLoaderMarker) - 1;
  spec.exitStatus = EFI_LOAD_ERROR;
  // Outside a post run SimPostHandOver simply returns and the image ends with the exit status
  // above; during one it jumps out and the image never ends.
  spec.whileRunning = SimPostHandOver;
  if (gDisk.handle == nullptr || HostAddBootImage(spec) < 0) {
    *why = "the board's boot disk cannot be added";
    return false;
  }
  return true;
}

// Needs SimAddBootDisk to have succeeded first. The file is written before the path is built, so a
// path is given out just for a loader that exists.
bool SimWriteLoader(uint16_t number, std::vector<uint8_t> *devicePath, std::string *why) {
  const std::string directory = "EFI/OPTION" + Hex4(number);
  std::string error;
  if (gDisk.handle == nullptr || !host_file::MakeFolders(gDisk.folder + "/" + directory, &error)) {
    *why = gDisk.handle == nullptr ? "the board has no boot disk" : error;
    return false;
  }
  std::string contents = std::string(kLoaderMarker) + "Boot" + Hex4(number) + "\n";
  if (!host_file::WriteFile(gDisk.folder + "/" + directory + "/LOADER.EFI", contents.data(), contents.size(), &error)) {
    *why = error;
    return false;
  }
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(gDisk.handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface))) {
    *why = "the boot disk has no device path";
    return false;
  }
  // The disk's path without its end node, the file's node, an end node.
  const auto *disk = static_cast<const uint8_t *>(interface);
  // Sums the node lengths, each held low byte first in bytes 2 and 3, until the end node; the
  // result is the number of bytes to copy.
  size_t at = 0;
  while (disk[at] != END_DEVICE_PATH_TYPE) at += disk[at + 2] | (disk[at + 3] << 8);
  devicePath->assign(disk, disk + at);
  const std::string file = "\\EFI\\OPTION" + Hex4(number) + "\\LOADER.EFI";
  // Four header bytes, then two for each character and the terminator. The name for option 0x0012
  // has 26 characters, so the length is 4 + 2 * 27 = 58.
  size_t length = 4 + 2 * (file.size() + 1);
  devicePath->insert(devicePath->end(), {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<uint8_t>(length),
                                         static_cast<uint8_t>(length >> 8)});
  for (char c : file) devicePath->insert(devicePath->end(), {static_cast<uint8_t>(c), 0});
  // The first two zeros end the file name; the other four bytes are the end node.
  devicePath->insert(devicePath->end(), {0, 0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return true;
}

// The reverse of SimWriteLoader: gathers the file name from the run's device path and reads the
// number out of it, so \EFI\OPTION0012\LOADER.EFI gives 18.
int SimLoaderOption(const HostBootImageRun &run) {
  std::string text;
  for (size_t at = 0; at + 4 <= run.filePath.size();) {
    size_t length = run.filePath[at + 2] | (run.filePath[at + 3] << 8);
    // A length below 4 could keep the loop in place, and one past the end would read outside the
    // path; either ends the walk.
    if (length < 4 || at + length > run.filePath.size()) break;
    if (run.filePath[at] == MEDIA_DEVICE_PATH && run.filePath[at + 1] == MEDIA_FILEPATH_DP) {
      for (size_t i = at + 4; i + 1 < at + length && run.filePath[i] != 0; i += 2) {
        text.push_back(static_cast<char>(run.filePath[i]));
      }
    }
    at += length;
  }
  unsigned number = 0;
  char tail[16] = {};
  // Both fields must be read and the file name must match exactly; the width of 15 leaves room for
  // the terminator in tail.
  if (sscanf(text.c_str(), "\\EFI\\OPTION%4X\\%15s", &number, tail) != 2 || strcmp(tail, "LOADER.EFI") != 0) return -1;
  return static_cast<int>(number);
}
