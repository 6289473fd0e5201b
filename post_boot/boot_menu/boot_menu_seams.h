// What the boot menu, its actions and driver health call of parts built on
// other branches (see boot_menu_seams.cpp).
#pragma once

#include "uefi/uefi.h"

// The post manager's message box: the text-mode box; *result (may be null)
// the chosen button.
EFI_STATUS ShowMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result);
