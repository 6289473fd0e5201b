// What the launch calls of parts built on other branches (boot-flow
// messages), and the driver-health repair of a boot device.
#pragma once

#include "driver_health.h"
#include "uefi/uefi.h"

VOID ShowImageLoadViolation(EFI_STATUS status);
VOID ShowLegacyBootViolation(EFI_STATUS status);
