// Drive names for hard-drive boot options, built on another branch.
#pragma once

#include "uefi/uefi.h"

EFI_HANDLE WholeDiskHandle(EFI_HANDLE handle);
