// Boot images on the host: registered images that stand for an operating
// system loader, a shell or a removable-media default loader. When started
// each records that it ran, with the load options it was given and the
// BootCurrent it saw; LoadImage can be made to fail with a chosen status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boot/host_boot.h"

struct HostBootImageSpec {
  // Exactly one way of being found, as for HostImageSpec: the text of the
  // path's file nodes, the whole device path, a firmware-file GUID, or
  // bytes the image's file (or buffer) holds.
  const char *filePath = nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *devicePath = nullptr;
  const EFI_GUID *fileGuid = nullptr;
  const void *sourceMarker = nullptr;
  size_t sourceMarkerSize = 0;
  // EFI_NOT_FOUND or EFI_SECURITY_VIOLATION make LoadImage fail that way.
  EFI_STATUS loadStatus = EFI_SUCCESS;
  // What the image returns when it has run.
  EFI_STATUS exitStatus = EFI_SUCCESS;
  // Run inside the image after its run is recorded (a shell installing its
  // protocol, for example); may be null.
  void (*whileRunning)(EFI_HANDLE image) = nullptr;
};

struct HostBootImageRun {
  int image = -1;  // the id HostAddBootImage gave
  std::vector<uint8_t> loadOptions;
  std::optional<uint16_t> bootCurrent;
  std::vector<uint8_t> filePath;  // the loaded image's FilePath, end node included
};

// Registers a boot image; its id (>= 0), or -1 when it cannot be registered.
int HostAddBootImage(const HostBootImageSpec &spec);
// Every run of every boot image since the firmware started, in order.
const std::vector<HostBootImageRun> &HostBootImageRuns();
