// Seam for driver health: no device can be repaired.
#include "boot_launch_seams.h"

EFI_STATUS RepairBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *) { return EFI_UNSUPPORTED; }
