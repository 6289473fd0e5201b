// The board's image volume and its platform image protocol.
#include "board_images.h"

#include <cstring>

#include "board_sim.h"
#include "driver_runtime.h"
#include "platform_image_protocol.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/storage/host_storage.h"

namespace {

// The built images: file name in the data folder, and where the board keeps it.
struct BuiltImage {
  const char *file;
  // Chooses which of the fields below count: name and uiName for a volume file, id for a platform
  // image.
  bool inVolume;
  EFI_GUID name;
  const char16_t *uiName;
  uint16_t id;  // platform image id in the widget package; 0: none
};

// A volume entry needs a non-null uiName, because BoardSimReadImages builds a string from it; an
// empty one would leave out the user-interface section.
const BuiltImage kBuiltImages[] = {
    {"images/tile_photo.png", true,
     EFI_GUID_INIT(0x3A7E1C55, 0x0B9D, 0x4C2A, 0x9E, 0x41, 0x6B, 0x7C, 0x8D, 0x9E, 0xA0, 0x01), u"TilePhoto", 0},
    {"images/tile_photo.jpg", true,
     EFI_GUID_INIT(0x3A7E1C55, 0x0B9D, 0x4C2A, 0x9E, 0x41, 0x6B, 0x7C, 0x8D, 0x9E, 0xA0, 0x02), u"TilePhotoJpeg", 0},
    {"images/tile_photo.bmp", true,
     EFI_GUID_INIT(0x3A7E1C55, 0x0B9D, 0x4C2A, 0x9E, 0x41, 0x6B, 0x7C, 0x8D, 0x9E, 0xA0, 0x03), u"TilePhotoBmp", 0},
    {"images/fan_photo.png", false, {}, nullptr, 1838},
    {"images/group_photo.jpg", false, {}, nullptr, 2385},
    {"images/group_photo.bmp", false, {}, nullptr, 2415},
    {"images/cursor_arrow.png", false, {}, nullptr, 2560},
    {"images/cursor_hand.png", false, {}, nullptr, 2561},
};

struct PlatformImages {
  PLATFORM_IMAGE_PROTOCOL protocol;
  EFI_HANDLE handle = nullptr;
  // Find hands out pointers into these bytes, so they must stay unchanged while a caller still
  // uses an image.
  std::vector<BoardPlatformImage> images;
  std::vector<BoardPlatformImageCall> calls;
};
// Exists for as long as the protocol is installed; the protocol's members use it without a null
// check.
PlatformImages *gImages = nullptr;

// Serves both the host's stop and a failed install. It only frees the state and does not uninstall
// the protocol.
void ImagesTeardown() {
  delete gImages;
  gImages = nullptr;
}

// Returns the status it was given, so a member can record its call and answer in one statement. A
// null package is recorded as an all-zero GUID.
EFI_STATUS Log(unsigned member, const EFI_GUID *package, uintptr_t id, uintptr_t kind, uintptr_t index,
               EFI_STATUS status) {
  BoardPlatformImageCall call = {member, package ? *package : EFI_GUID{}, id, kind, index, status};
  gImages->calls.push_back(call);
  return status;
}

// The first entry matching both package and id wins. The caller gets a pointer to the stored
// bytes, not a copy, and must not free it; on failure the outputs are left untouched.
EFI_STATUS Find(const EFI_GUID *package, UINTN id, VOID **data, UINT64 *size) {
  if (!package || !data || !size) return EFI_INVALID_PARAMETER;
  for (BoardPlatformImage &image : gImages->images) {
    if (image.package == *package && image.id == id) {
      *data = image.data.data();
      *size = image.data.size();
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetImage(const EFI_GUID *package, UINTN id, VOID **data, UINT64 *size) {
  return Log(17, package, id, 0, 0, Find(package, id, data, size));
}

// The grouped member checks that the index is the id's place in its group.
EFI_STATUS EFIAPI GetGroupedImage(const EFI_GUID *package, UINTN id, UINTN kind, UINTN index, VOID **data,
                                  UINT64 *size) {
  // An id from the second group's first id upwards is counted from there, a lower one from the
  // first group's start.
  UINTN first = id >= PLATFORM_IMAGE_GROUP2_FIRST ? PLATFORM_IMAGE_GROUP2_FIRST : PLATFORM_IMAGE_GROUP1_FIRST;
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  // The id >= first test keeps the unsigned subtraction from wrapping. An id three past its
  // group's first is accepted only with index 3; a mismatch is EFI_INVALID_PARAMETER, even if the
  // image exists.
  if (kind == PLATFORM_IMAGE_GROUP_KIND && id >= first && id <= PLATFORM_IMAGE_GROUP2_LAST && index == id - first)
    status = Find(package, id, data, size);
  return Log(19, package, id, kind, index, status);
}

// Registering changes no state: images are served whether or not their package was registered, and
// the call is only checked and recorded.
EFI_STATUS EFIAPI RegisterPackage(const EFI_GUID *package) {
  return Log(16, package, 0, 0, 0, package ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}
// Releasing frees nothing, so image pointers handed out earlier stay valid.
EFI_STATUS EFIAPI ReleasePackage(const EFI_GUID *package) {
  return Log(18, package, 0, 0, 0, package ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

}  // namespace

// Starts from an empty set, so repeated calls do not pile up images. On false the set holds the
// images read before the failing one.
bool BoardSimReadImages(const std::string &dataDir, BoardImageSet *images) {
  *images = BoardImageSet();
  for (const BuiltImage &built : kBuiltImages) {
    std::vector<uint8_t> data;
    if (!BoardSimReadDataFile(dataDir, built.file, &data)) return false;
    if (built.inVolume)
      images->volumeFiles.push_back({built.name, built.uiName, data});
    else
      images->platformImages.push_back({BOARD_WIDGET_IMAGE_PACKAGE_GUID, built.id, data});
  }
  return true;
}

// The name section is written before the raw data and left out when uiName is empty. A set without
// volume files still asks for a volume, an empty one.
EFI_HANDLE BoardSimAddImageVolume(const BoardImageSet &images) {
  std::vector<HostFvFile> files;
  for (const BoardFvImage &image : images.volumeFiles) {
    HostFvFile file;
    file.name = image.file;
    file.type = EFI_FV_FILETYPE_FREEFORM;
    if (!image.uiName.empty()) file.sections.push_back(HostFvUiSection(image.uiName));
    file.sections.push_back(HostFvRawSection(image.data));
    files.push_back(file);
  }
  return HostAddFirmwareVolume(BOARD_IMAGE_VOLUME_GUID, files);
}

EFI_HANDLE BoardSimInstallPlatformImages(const BoardImageSet &images) {
  if (!HostFirmwareRunning()) return nullptr;
  // Already installed: the handle and the call log stay, but image pointers handed out before this
  // call are no longer valid.
  if (gImages != nullptr) {
    gImages->images = images.platformImages;
    return gImages->handle;
  }
  gImages = new PlatformImages();
  gImages->images = images.platformImages;
  PLATFORM_IMAGE_PROTOCOL &p = gImages->protocol;
  // Clears the table first, so a member not assigned below is null.
  memset(&p, 0, sizeof(p));
  p.RegisterPackage = RegisterPackage;
  p.GetImage = GetImage;
  p.ReleasePackage = ReleasePackage;
  p.GetGroupedImage = GetGroupedImage;
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gBS->InstallProtocolInterface(&handle, &PLATFORM_IMAGE_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &p))) {
    ImagesTeardown();
    return nullptr;
  }
  gImages->handle = handle;
  // Registered only after a successful first install, so the teardown is queued once for each
  // state object.
  HostAtStop(ImagesTeardown);
  return handle;
}

// Without the protocol it returns a static empty list, so the reference is always usable.
// Otherwise it refers to the live log, which grows with each call and ends at teardown.
const std::vector<BoardPlatformImageCall> &BoardSimPlatformImageCalls() {
  static const std::vector<BoardPlatformImageCall> kNone;
  return gImages ? gImages->calls : kNone;
}

void BoardSimClearPlatformImageCalls() {
  if (gImages) gImages->calls.clear();
}
