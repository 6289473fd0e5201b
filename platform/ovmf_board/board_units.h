// The units of the OVMF board driver, each started by its entry.
#pragma once

#include "uefi/uefi.h"

// Key-data keyboard: KEY_DATA_INPUT_PROTOCOL on the console-in handle over
// its Simple Text Input Ex; installed when the handle first carries it
// (again on a new console-in handle).
EFI_STATUS InstallBoardKeyInput();

// Console Control on a handle of its own; a second call does nothing.
EFI_STATUS InstallBoardConsoleControl();

// A random number protocol over the processor's RDRAND when no random
// number protocol is installed and the processor has the instruction.
// EFI_ALREADY_STARTED when another is there, EFI_UNSUPPORTED without RDRAND.
EFI_STATUS InstallBoardRngIfMissing();

// The display's EDID as the discovered and active EDID of the graphics
// output, read from QEMU's VGA; EFI_NOT_FOUND when the device has none.
EFI_STATUS InstallBoardEdid();

// Makes the hand-over application's option (a firmware-file path in the
// volume of the board driver's own image) the first entry of BootOrder:
// an option with that path is reused, a new one takes the lowest free
// number; variables are written only when they change.
EFI_STATUS RegisterBootHandoverOption(EFI_HANDLE boardImage);

// Installs OVMF_BOOT_HANDOVER_PROTOCOL.
EFI_STATUS InstallBootHandover();
