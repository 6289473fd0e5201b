// What the launch calls of parts built on other branches (boot-flow
// messages, driver health).
#pragma once

#include "uefi/uefi.h"

VOID ShowImageLoadViolation(EFI_STATUS status);
VOID ShowLegacyBootViolation(EFI_STATUS status);
EFI_STATUS RepairBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *path);
