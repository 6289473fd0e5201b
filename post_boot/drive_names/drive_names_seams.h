// What the drive names call of parts not built in this library: the
// expansion of a short-form hard-drive path, the disk controller's name and
// the processor generation (see drive_names_seams.cpp).
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/uefi.h"

EFI_DEVICE_PATH_PROTOCOL *ExpandHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *path);
BOOLEAN GetDiskControllerName(EFI_HANDLE controller, EFI_HANDLE child, CHAR16 **name, BOOLEAN *childMatched);
UINT8 GetCpuGeneration();
