// The board's interface images: a firmware volume whose files carry the
// images as raw sections (with user-interface names), and the platform
// image protocol of another driver of the board's firmware, which serves
// images by package GUID and id. The built set is made at build time from a
// photograph of a Debian package (PNG, baseline JPEG and BMP).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

// The volume that carries the image files.
inline constexpr EFI_GUID BOARD_IMAGE_VOLUME_GUID =
    EFI_GUID_INIT(0x9C1F7A2E, 0x4B3D, 0x4E5A, 0x8F, 0x61, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x7D);
// The widget image package of the graphical setup.
inline constexpr EFI_GUID BOARD_WIDGET_IMAGE_PACKAGE_GUID =
    EFI_GUID_INIT(0xCC5840D2, 0xD8EA, 0x459E, 0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE);

struct BoardFvImage {
  EFI_GUID file;
  std::u16string uiName;  // empty: the file has no user-interface section
  std::vector<uint8_t> data;
};

struct BoardPlatformImage {
  EFI_GUID package;
  uint16_t id;
  std::vector<uint8_t> data;
};

struct BoardImageSet {
  std::vector<BoardFvImage> volumeFiles;
  std::vector<BoardPlatformImage> platformImages;
};

// The built images of the board's data folder; false when one cannot be read.
bool BoardSimReadImages(const std::string &dataDir, BoardImageSet *images);
// Adds the firmware volume with the set's volume files. Null on failure.
EFI_HANDLE BoardSimAddImageVolume(const BoardImageSet &images);
// Installs PLATFORM_IMAGE_PROTOCOL over the set's platform images (a copy);
// a second call replaces the images the protocol serves. Null on failure.
EFI_HANDLE BoardSimInstallPlatformImages(const BoardImageSet &images);

// One call the platform image protocol answered, for tests.
struct BoardPlatformImageCall {
  unsigned member;  // 16 register, 17 get, 18 release, 19 grouped get
  EFI_GUID package;
  uintptr_t id;
  uintptr_t kind;
  uintptr_t index;
  EFI_STATUS status;
};
const std::vector<BoardPlatformImageCall> &BoardSimPlatformImageCalls();
void BoardSimClearPlatformImageCalls();
