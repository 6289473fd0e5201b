// Load File protocol: a device that hands out a file image on request.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/protocols/device_path.h"

inline constexpr EFI_GUID EFI_LOAD_FILE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x56EC3091, 0x954C, 0x11D2, 0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B);

struct EFI_LOAD_FILE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_LOAD_FILE)(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                          BOOLEAN BootPolicy, UINTN *BufferSize, VOID *Buffer);

struct EFI_LOAD_FILE_PROTOCOL {
  EFI_LOAD_FILE LoadFile;
};
static_assert(sizeof(EFI_LOAD_FILE_PROTOCOL) == 8, "EFI_LOAD_FILE_PROTOCOL layout");
