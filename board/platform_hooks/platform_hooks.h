// The board's members of the engine's extension points (HOOK_MEMBER
// signature; the engine ignores their results) and what they keep.
#pragma once

#include "uefi/uefi.h"

inline constexpr EFI_GUID CONSOLE_INPUT_READY_GROUP_GUID =
    EFI_GUID_INIT(0x1BB13967, 0x8B24, 0x411B, 0x98, 0x28, 0x18, 0xD2, 0x85, 0xA9, 0xCC, 0x4D);
inline constexpr EFI_GUID OS_BOOT_MANAGER_STARTING_GUID =
    EFI_GUID_INIT(0x3677770F, 0xEFB2, 0x43B2, 0xB3, 0x02, 0xE9, 0x60, 0x48, 0x82, 0xFA, 0xDE);
inline constexpr EFI_GUID HIGH_RES_LOGO_FILE_GUID =
    EFI_GUID_INIT(0x88EAB212, 0xC64F, 0x4DE0, 0xB8, 0x3C, 0x0D, 0xBE, 0x61, 0x4E, 0xEA, 0xCC);
inline constexpr EFI_GUID SET_UPDATE_COUNT_GUID =
    EFI_GUID_INIT(0x81C76078, 0xBFDE, 0x4368, 0x97, 0x90, 0x57, 0x09, 0x14, 0xC0, 0x1A, 0x65);
inline constexpr EFI_GUID SETUP_SAVING_EVENT_GUID =
    EFI_GUID_INIT(0xF7AE935C, 0xE0CF, 0x42C6, 0xA6, 0x34, 0xE9, 0x2D, 0x73, 0xAE, 0xB1, 0x07);
inline constexpr EFI_GUID NETWORK_STACK_VARIABLE_GUID =
    EFI_GUID_INIT(0xD1405D16, 0x7AFC, 0x4695, 0xBB, 0x12, 0x41, 0x45, 0x9D, 0x36, 0x95, 0xA2);
inline constexpr EFI_GUID SECURE_BOOT_SETUP_GUID =
    EFI_GUID_INIT(0x7B59104A, 0xC00D, 0x4158, 0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15);
inline constexpr EFI_GUID DEFAULT_BOOT_ORDER_GUID =
    EFI_GUID_INIT(0x45CF35F6, 0x0D6E, 0x4D04, 0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53);
inline constexpr EFI_GUID DEFAULT_LEGACY_DEV_ORDER_GUID =
    EFI_GUID_INIT(0x3C4EAD08, 0x45AE, 0x4315, 0x8D, 0x15, 0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69);

// "Setup" bytes the hooks move.
constexpr UINTN SETUP_SIZE = 454;
constexpr UINTN SETUP_CSM_REQUEST = 436;
constexpr UINTN SETUP_CSM = 437;
constexpr UINTN SETUP_CSM_BOOT_BYTES = 442;

// HOOK_POST_LOGO
UINT64 ResetOnBoardRequest(UINT64, UINT64);
UINT64 SignalConsoleInputReady(UINT64, UINT64);
UINT64 ShowHighResLogo(UINT64, UINT64);
// HOOK_ENTERING_SETUP
UINT64 NotifyOsBootServiceOfSetupEntry(UINT64, UINT64);
// HOOK_CHECK_POST_HOTKEY
UINT64 NotifyHotkeyActionProtocol(UINT64, UINT64);
// HOOK_BEFORE_LEGACY_BOOT and HOOK_AFTER_LEGACY_BOOT
UINT64 ClearLegacyTableCopy(UINT64, UINT64);
UINT64 RetryLegacyBootOfCurrent(UINT64, UINT64);
// HOOK_BEFORE_EFI_BOOT and HOOK_AFTER_EFI_BOOT
UINT64 StopPostTimer(UINT64, UINT64);
UINT64 CopyAcpiPointerToLegacyRegion(UINT64, UINT64);
UINT64 CallBoardReadyMember0(UINT64, UINT64);
UINT64 LaunchWindowsBootManager(UINT64, UINT64);
UINT64 CallBoardReadyMember1(UINT64, UINT64);
// HOOK_CHANGES_SAVED, HOOK_LOAD_DEFAULTS_ACTION, HOOK_BEFORE_SYSTEM_RESET
UINT64 IncrementUpdateCount(UINT64, UINT64);
UINT64 LoadDefaultsOnHook(UINT64 defaults, UINT64 confirmTemplate);
UINT64 ClearCmosFlag84(UINT64, UINT64);
// HOOK_SETUP_STARTING_LATE
UINT64 RegisterCsmDefaultsNotify(UINT64, UINT64);

// The legacy BIOS region writable (1) or back as it was (0).
VOID SetBiosRegionWritable(UINT8 on);
// The legacy-region RSDP copy, null when none was made.
extern VOID *gLegacyRsdpCopy;
// The operating system's boot manager path built from a folder name:
// "\EFI\<folder>\Boot\bootmgfw.efi" in `path` (`capacity` characters).
// EFI_INVALID_PARAMETER for a name that is empty, unterminated within
// `folderChars`, holds a separator or a ".." step, or does not fit.
EFI_STATUS BuildOsBootManagerPath(const CHAR16 *folder, UINTN folderChars, CHAR16 *path, UINTN capacity);
