// Loaded Image protocol: what the firmware knows about each loaded image, and
// the GUID under which the image's full device path is installed.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/uefi_system_table.h"
#include "uefi/protocols/device_path.h"

// Describes one loaded image through a record that the image can look up on its own handle to
// learn its origin, options and memory range. DeviceHandle and FilePath together say where it was
// loaded from. Firmware and program share the record in memory, so the assertions pin its offsets.
inline constexpr EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x5B1B31A1, 0x9562, 0x11D2, 0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B);
inline constexpr EFI_GUID EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID =
    EFI_GUID_INIT(0xBC62157E, 0x3E33, 0x4FEC, 0x99, 0x20, 0x2D, 0x3B, 0x36, 0xD7, 0x50, 0xDF);

constexpr UINT32 EFI_LOADED_IMAGE_PROTOCOL_REVISION = 0x1000;

struct EFI_LOADED_IMAGE_PROTOCOL {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;
  // Counts bytes, not characters. LoadOptions is untyped, so this is the only bound on reading it.
  UINT32 LoadOptionsSize;
  VOID *LoadOptions;
  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  // Null unless the image sets its own handler to support being unloaded.
  EFI_IMAGE_UNLOAD Unload;
};
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96, "EFI_LOADED_IMAGE_PROTOCOL layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, FilePath) == 32, "EFI_LOADED_IMAGE_PROTOCOL layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 48, "EFI_LOADED_IMAGE_PROTOCOL layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 64, "EFI_LOADED_IMAGE_PROTOCOL layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload) == 88, "EFI_LOADED_IMAGE_PROTOCOL layout");
