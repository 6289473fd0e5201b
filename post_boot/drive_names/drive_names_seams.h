// What the drive names call of the board's disk and processor
// identification (see drive_names_seams.cpp).
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/uefi.h"

BOOLEAN GetDiskControllerName(EFI_HANDLE controller, EFI_HANDLE child, CHAR16 **name, BOOLEAN *childMatched);
UINT8 GetCpuGeneration();
