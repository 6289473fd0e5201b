// The board driver for OVMF: what the setup driver expects of a board that
// OVMF does not offer. It installs the key-data keyboard over the console's
// extended text input, Console Control once the board's boot hand-over
// starts (the sign-on waits for it), a random number source when the
// firmware has none, and registers the hand-over application as the first
// boot option: OVMF's boot manager launches it, and it runs the post
// manager's flow as the board's own boot manager would.
#pragma once

#include "uefi/uefi.h"

// File name of the hand-over application in the firmware volume.
inline constexpr EFI_GUID OVMF_BOOT_HANDOVER_FILE_GUID =
    EFI_GUID_INIT(0xEE26F90A, 0x7A86, 0x4497, 0xB4, 0x71, 0x3F, 0xF3, 0xA5, 0xB9, 0xFD, 0xEC);

// The board's hand-over, installed by the board driver and called by the
// application: runs the post manager's flow (which boots the boot order)
// and returns its status; EFI_ALREADY_STARTED when the flow already runs
// (its own boot of the boot order reaches the application again).
inline constexpr EFI_GUID OVMF_BOOT_HANDOVER_PROTOCOL_GUID =
    EFI_GUID_INIT(0x5716F6FF, 0x6206, 0x46F3, 0xA0, 0xBC, 0x4A, 0x1A, 0x16, 0xF3, 0xAD, 0xD4);
struct OVMF_BOOT_HANDOVER_PROTOCOL {
  EFI_STATUS(EFIAPI *Run)();
};

// The description of the hand-over's boot option.
inline constexpr const CHAR16 *OVMF_BOOT_HANDOVER_DESCRIPTION = u"Board boot manager";
