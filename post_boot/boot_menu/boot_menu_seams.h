// What the boot menu, its actions and driver health call of parts built on
// other branches (see boot_menu_seams.cpp), and the launch they use.
#pragma once

#include "boot_launch.h"

#include "uefi/uefi.h"

// The post manager's message box: the text-mode box; *result (may be null)
// the chosen button.
EFI_STATUS ShowMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result);

// The post manager's popup menu: the text-mode popup menu.
struct POST_MENU_ITEM;
EFI_STATUS ShowPopupMenu(UINT64 hiiHandle, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM *items, UINT16 count,
                         UINT16 *selection);

// The setup entry's start (setup-entered notification, entering-setup
// hook): raises HOOK_ENTERING_SETUP once a boot.
VOID BeginSetupEntry();

// The text-mode setup application and the post flow: stay in setup instead
// of launching; redraw everything after a launch; put back the text mode
// and layout of the text screens.
VOID RequestFullTextRedraw();
VOID RestoreTextSetupLayout();
// The graphical setup's confirmation-request table: runs the row of `code`.
VOID RunConfirmRequest(UINT16 code);
// The hard-disk security record of device n refreshed into cached index 6.
VOID RefreshDiskSecurityRecord(UINT16 device);
