// What the launch calls of a part built on another branch (driver health).
#pragma once

#include "uefi/uefi.h"
#include "uefi/protocols/device_path.h"

EFI_STATUS RepairBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *path);
