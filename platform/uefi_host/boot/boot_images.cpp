// Boot images: one entry function serves them all; it finds its own
// registration through the image handle and records the run.
#include <map>
#include <utility>

#include "boot/host_boot_images.h"
#include "driver_runtime.h"
#include "uefi/protocols/loaded_image.h"

namespace {

// Registers test images with the host's image services and keeps a record of each start.
// HostAddBootImage hands over the spec with the shared entry and files the exit status and
// callback under the registration number. When such an image starts, BootImageEntry looks that
// number up, stores the run, then calls the callback and returns the chosen status. All of it
// lives in gBootImages, which the stop hook empties.
struct BootImage {
  int id;
  EFI_STATUS exitStatus;
  void (*whileRunning)(EFI_HANDLE image);
};

struct BootImageState {
  std::map<int, BootImage> byRegistration;
  std::vector<HostBootImageRun> runs;
  bool teardownRegistered = false;
};
BootImageState gBootImages;

// Copies node by node up to and including the end node 7F FF. A node's length is little-endian in
// its bytes 2 and 3, so 04 00 means 4. A length under 4 ends the walk, as it could not cover its
// own header and zero would loop forever. A null path gives an empty result.
std::vector<uint8_t> PathBytes(const EFI_DEVICE_PATH_PROTOCOL *path) {
  std::vector<uint8_t> out;
  const auto *bytes = reinterpret_cast<const uint8_t *>(path);
  for (size_t at = 0; path != nullptr && at < 4096;) {
    size_t length = bytes[at + 2] | (bytes[at + 3] << 8);
    if (length < 4) break;
    out.insert(out.end(), bytes + at, bytes + at + length);
    if (bytes[at] == 0x7F && bytes[at + 1] == 0xFF) break;
    at += length;
  }
  return out;
}

EFI_STATUS EFIAPI BootImageEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE *) {
  auto found = gBootImages.byRegistration.find(HostImageRegistrationOf(image));
  if (found == gBootImages.byRegistration.end()) return EFI_LOAD_ERROR;
  HostBootImageRun run;
  run.image = found->second.id;
  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(image, const_cast<EFI_GUID *>(&EFI_LOADED_IMAGE_PROTOCOL_GUID),
                                     reinterpret_cast<VOID **>(&loaded))) &&
      loaded != nullptr) {
    const auto *options = static_cast<const uint8_t *>(loaded->LoadOptions);
    if (options != nullptr) run.loadOptions.assign(options, options + loaded->LoadOptionsSize);
    run.filePath = PathBytes(loaded->FilePath);
  }
  UINT16 current = 0;
  // GetVariable takes the capacity here and returns the actual size, so a shorter value is
  // rejected below and bootCurrent keeps its default.
  UINTN size = sizeof(current);
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootCurrent"),
                                  const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID), nullptr, &size, &current)) &&
      size == sizeof(current)) {
    run.bootCurrent = current;
  }
  // Moved, so that nothing of this frame owns memory when the image's run
  // ends in a reset, which leaves the frame without unwinding it.
  gBootImages.runs.push_back(std::move(run));
  // `found` stays valid if the callback adds more images, because inserting into a std::map moves
  // no entries.
  if (found->second.whileRunning != nullptr) found->second.whileRunning(image);
  return found->second.exitStatus;
}

// Resets teardownRegistered too, so the next image added hooks the stop again.
void Teardown() { gBootImages = BootImageState{}; }

}  // namespace

int HostAddBootImage(const HostBootImageSpec &spec) {
  HostImageSpec image;
  image.filePath = spec.filePath;
  image.devicePath = spec.devicePath;
  image.fileGuid = spec.fileGuid;
  image.sourceMarker = spec.sourceMarker;
  image.sourceMarkerSize = spec.sourceMarkerSize;
  image.loadStatus = spec.loadStatus;
  image.entry = BootImageEntry;
  int registration = HostRegisterImage(image);
  if (registration < 0) return -1;
  if (!gBootImages.teardownRegistered) {
    HostAtStop(Teardown);
    gBootImages.teardownRegistered = true;
  }
  // The id is the registration number, so a run's `image` matches what the caller got back.
  gBootImages.byRegistration[registration] = BootImage{registration, spec.exitStatus, spec.whileRunning};
  return registration;
}

const std::vector<HostBootImageRun> &HostBootImageRuns() { return gBootImages.runs; }
