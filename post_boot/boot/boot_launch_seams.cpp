// Seam for the boot-flow messages and driver health: no message is shown
// and no device can be repaired.
#include "boot_launch_seams.h"

VOID ShowImageLoadViolation(EFI_STATUS) {}
VOID ShowLegacyBootViolation(EFI_STATUS) {}
EFI_STATUS RepairBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *) { return EFI_UNSUPPORTED; }
