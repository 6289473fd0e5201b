// What the boot menu, its actions and driver health call of parts built on
// other branches (see boot_menu_seams.cpp).
#pragma once

#include "uefi/uefi.h"

// The post manager's message box: the text-mode box; *result (may be null)
// the chosen button.
EFI_STATUS ShowMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result);

// The setup entry's start (setup-entered notification, entering-setup
// hook): raises HOOK_ENTERING_SETUP once a boot.
VOID BeginSetupEntry();
// The launch of boot-menu entry `entry`; see boot_menu_seams.cpp.
EFI_STATUS LaunchBootOptionByIndex(UINTN entry);
// The entries the launch seam was asked for, in order (at most 32 kept).
extern UINT32 gBootMenuLaunchCount;
extern UINT16 gBootMenuLaunches[32];
// The launch seam's answer for each entry below 32 (EFI_SUCCESS unless set).
extern EFI_STATUS gBootMenuLaunchResult[32];

// The text-mode setup application and the post flow: stay in setup instead
// of launching; redraw everything after a launch; put back the text mode
// and layout of the text screens.
extern UINT8 gStayInSetup;
VOID RequestFullTextRedraw();
VOID RestoreTextSetupLayout();
// The graphical setup's confirmation-request table: runs the row of `code`.
VOID RunConfirmRequest(UINT16 code);
// The hard-disk security record of device n refreshed into cached index 6.
VOID RefreshDiskSecurityRecord(UINT16 device);
// Launches of a firmware-volume file and of a file from any volume.
EFI_STATUS LaunchFvFileByGuid(const EFI_GUID *fileName);
EFI_STATUS LaunchFileFromAnyVolume(const CHAR16 *path);
// The files the file-launch seam was asked for, in order (at most 8 kept),
// and how many of the first ones fail.
extern UINT32 gFileLaunchCount;
extern CHAR16 gFileLaunches[8][40];
extern UINT32 gFileLaunchFailures;
