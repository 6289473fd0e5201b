// Console Control (the legacy protocol): switches the screen between text
// and graphics, and locks console input behind a password.
#pragma once

#include "uefi/uefi_base.h"

inline constexpr EFI_GUID EFI_CONSOLE_CONTROL_PROTOCOL_GUID =
    EFI_GUID_INIT(0xF42F7782, 0x012E, 0x4C12, 0x99, 0x56, 0x49, 0xF9, 0x43, 0x04, 0xF7, 0x21);

enum EFI_CONSOLE_CONTROL_SCREEN_MODE : UINT32 {
  EfiConsoleControlScreenText,
  EfiConsoleControlScreenGraphics,
  EfiConsoleControlScreenMaxValue
};

struct EFI_CONSOLE_CONTROL_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_CONSOLE_CONTROL_PROTOCOL_GET_MODE)(EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                                                  EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode,
                                                                  BOOLEAN *GopUgaExists, BOOLEAN *StdInLocked);
typedef EFI_STATUS(EFIAPI *EFI_CONSOLE_CONTROL_PROTOCOL_SET_MODE)(EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                                                  EFI_CONSOLE_CONTROL_SCREEN_MODE Mode);
// Locks console input: keys typed while locked are taken as the password,
// and Enter after the right one unlocks.
typedef EFI_STATUS(EFIAPI *EFI_CONSOLE_CONTROL_PROTOCOL_LOCK_STD_IN)(EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                                                     CHAR16 *Password);

struct EFI_CONSOLE_CONTROL_PROTOCOL {
  EFI_CONSOLE_CONTROL_PROTOCOL_GET_MODE GetMode;
  EFI_CONSOLE_CONTROL_PROTOCOL_SET_MODE SetMode;
  EFI_CONSOLE_CONTROL_PROTOCOL_LOCK_STD_IN LockStdIn;
};
static_assert(sizeof(EFI_CONSOLE_CONTROL_PROTOCOL) == 24, "EFI_CONSOLE_CONTROL_PROTOCOL layout");
