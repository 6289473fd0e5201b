// The one launch path of every boot attempt: ready-to-boot, BootCurrent
// around options launched by number or entry, UEFI images through
// LoadImage and StartImage with a repair and a removable-media fallback,
// legacy groups through the compatibility module, and the shell watch.
#pragma once

#include "boot_option.h"
#include "uefi/uefi.h"

inline constexpr EFI_GUID EFI_EVENT_GROUP_READY_TO_BOOT_GUID =
    EFI_GUID_INIT(0x7CE88FB3, 0x4BD7, 0x4679, 0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B);
inline constexpr EFI_GUID BOOT_MENU_LAUNCH_PROTOCOL_GUID =
    EFI_GUID_INIT(0xC8AC3A9A, 0x3AEA, 0x4526, 0xA2, 0xA3, 0xB5, 0x7E, 0x7F, 0x68, 0xC3, 0x7E);
inline constexpr EFI_GUID BOOT_IMAGE_STARTING_EVENT_GUID =
    EFI_GUID_INIT(0x3677770F, 0xEFB2, 0x43B2, 0xB8, 0xAE, 0xB3, 0x02, 0xE9, 0x60, 0x48, 0x82);
inline constexpr EFI_GUID BOOT_IMAGE_RETURNED_EVENT_GUID =
    EFI_GUID_INIT(0x8C12A959, 0x70BC, 0x4362, 0xB4, 0x37, 0xB8, 0x05, 0x14, 0xA1, 0x91, 0x6E);
inline constexpr EFI_GUID EFI_SHELL_INTERFACE_GUID =
    EFI_GUID_INIT(0x47C7B223, 0xC42A, 0x11D2, 0x8E, 0x57, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B);
inline constexpr EFI_GUID EFI_SHELL_PROTOCOL_GUID =
    EFI_GUID_INIT(0x6302D008, 0x7F9B, 0x4F30, 0x87, 0xAC, 0x60, 0xC9, 0xFE, 0xF5, 0xDA, 0x4E);
inline constexpr EFI_GUID BOOT_OVERRIDE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x30CB7768, 0xECDE, 0x445A, 0xBA, 0xAC, 0x66, 0x54, 0x45, 0x09, 0x55, 0x22);

// Another driver's protocol: only member 0 is used, called without arguments.
typedef EFI_STATUS(EFIAPI *BOOT_OVERRIDE_BOOT)();
struct BOOT_OVERRIDE_PROTOCOL {
  BOOT_OVERRIDE_BOOT Boot;
};

constexpr UINT32 EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT = 0x03051001;
constexpr UINT32 EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR = 0x03051002;
constexpr UINT32 EFI_SW_DXE_BS_EC_BOOT_OPTION_FAILED = 0x03051003;

inline constexpr CHAR16 kRemovableMediaBootPath[] = u"\\EFI\\BOOT\\BOOTX64.EFI";

EFI_STATUS LaunchBootOption(const EFI_DEVICE_PATH_PROTOCOL *path, const VOID *data, UINT64 size, BOOLEAN report);
// `order` is the rest of the boot order being worked through, this option
// first, `count` numbers (null: this option alone).
EFI_STATUS LaunchBootOptionByNumber(UINT16 number, const UINT16 *order, UINTN count);
EFI_STATUS LaunchBootOptionByIndex(UINTN entry);
EFI_STATUS LaunchFileFromAnyVolume(const CHAR16 *file);
EFI_STATUS LaunchFvFileByGuid(const EFI_GUID *guid);
// The file's path on the next Simple File System volume at or after
// *position (then moved past it; -1 when none is left); null when none.
EFI_DEVICE_PATH_PROTOCOL *FindFileOnNextVolume(INTN *position, const CHAR16 *file);
EFI_DEVICE_PATH_PROTOCOL *ExpandHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *path);
EFI_HANDLE FindUsbRemovableBootHandle(const EFI_DEVICE_PATH_PROTOCOL *path);
VOID RegisterShellNotifications();
// Closes both watches (a launch abandoned, the driver's unload).
VOID CloseShellNotifications();
VOID EFIAPI OnShellStarted(EFI_EVENT event, VOID *context);
