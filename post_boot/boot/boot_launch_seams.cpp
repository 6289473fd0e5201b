// Seam for the boot-flow messages, the logo's mode and BGRT table and
// driver health: no message is shown, no logo resolution was recorded,
// nothing is removed, and no device can be repaired.
#include "boot_launch_seams.h"

VOID ShowImageLoadViolation(EFI_STATUS) {}
VOID ShowLegacyBootViolation(EFI_STATUS) {}
VOID RemoveBgrtTable() {}
EFI_STATUS SetGopModeClosest(UINTN *, UINTN *) { return EFI_UNSUPPORTED; }
UINT64 gLogoScreenWidth;
UINT64 gLogoScreenHeight;
EFI_STATUS RepairBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *) { return EFI_UNSUPPORTED; }
