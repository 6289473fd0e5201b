// What the launch calls of parts built on other branches (boot-flow
// messages, the logo's display mode and BGRT table, driver health).
#pragma once

#include "uefi/uefi.h"

VOID ShowImageLoadViolation(EFI_STATUS status);
VOID ShowLegacyBootViolation(EFI_STATUS status);
VOID RemoveBgrtTable();
EFI_STATUS SetGopModeClosest(UINTN *width, UINTN *height);
// The resolution when the logo was drawn (0 x 0: no logo drawn).
extern UINT64 gLogoScreenWidth;
extern UINT64 gLogoScreenHeight;
EFI_STATUS RepairBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *path);
