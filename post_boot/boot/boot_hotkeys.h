// Key#### boot-option hotkeys: the rows the post hotkey poll compares with
// each key, loaded only for keys whose Boot#### still has the CRC32 the key
// was made for, and BootOptionSupport announcing that keys are supported.
#pragma once

#include "post_hotkeys.h"
#include "uefi/uefi.h"

constexpr UINT32 EFI_BOOT_OPTION_SUPPORT_KEY = 0x00000001;
// Key data bits of EFI_KEY_OPTION.
constexpr UINT32 KEY_OPTION_SHIFT = 0x00000100;
constexpr UINT32 KEY_OPTION_CONTROL = 0x00000200;
constexpr UINT32 KEY_OPTION_ALT = 0x00000400;
constexpr UINT32 KEY_OPTION_LOGO = 0x00000800;
constexpr UINT32 KEY_OPTION_MENU = 0x00001000;
constexpr UINT32 KEY_OPTION_SYSREQ = 0x00002000;

VOID LoadBootOptionHotkeys();
// Adds the row of one Key#### (nothing when it is malformed, its option is
// missing or the option's CRC32 differs).
VOID LoadBootOptionHotkey(const CHAR16 *name);
// Empties the row list.
VOID ClearBootOptionHotkeys();
// Gives back the spare rows after a load.
VOID TrimBootOptionHotkeys();

// The row of a Key#### value, checked against its size; the CRC is compared
// by the caller. EFI_INVALID_PARAMETER when the value is short or names
// more keys than it holds.
EFI_STATUS ParseKeyOption(const UINT8 *data, UINTN size, BOOT_OPTION_HOTKEY *row, UINT32 *crc);
