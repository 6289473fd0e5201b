// Seam for the boot-flow messages: no message is shown.
#include "boot_launch_seams.h"

VOID ShowImageLoadViolation(EFI_STATUS) {}
VOID ShowLegacyBootViolation(EFI_STATUS) {}
