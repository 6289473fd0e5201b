// The short display text of a device path used by the driver-health lines
// and the boot-manager pages: one text a node, without separators.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/uefi.h"

// New pool string, or null when the text cannot be made. A text that would
// pass the 1,024-byte work area ends after the last node that fits; a node
// shorter than its header ends the walk.
CHAR16 *DevicePathToDisplayText(const EFI_DEVICE_PATH_PROTOCOL *path);
