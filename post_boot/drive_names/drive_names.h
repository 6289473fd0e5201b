// Drive names for hard-drive boot options: the option's name followed by
// the board connector and the drive's model, "name (SATA6G_n: model)",
// "name (M.2: model)" or "name (model)".
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/uefi.h"

// Connector answers of SataConnectorOfDisk besides 0-5.
constexpr UINT16 DRIVE_CONNECTOR_M2 = 6;
constexpr UINT16 DRIVE_CONNECTOR_UNKNOWN = 255;
constexpr UINTN DRIVE_MODEL_CHARS = 100;

// A character no name shown on screen may hold (C0 and C1 controls, DEL):
// names from other drivers and option ROMs show it as a blank, so that it
// cannot move the cursor or start a colour sequence.
BOOLEAN IsControlCharacter(CHAR16 c);

// Hook member of HOOK_ENTERING_SETUP: renames every option whose path
// starts with a hard-drive node.
UINT64 RenameHddBootOptions(UINT64, UINT64);
// The new name of an option (pool string), or null when it keeps its own.
CHAR16 *HddBootOptionName(const EFI_DEVICE_PATH_PROTOCOL *path, const CHAR16 *name);
// The handle of the whole disk a partition handle lies on; the handle
// itself when it is no partition or the disk cannot be found.
EFI_HANDLE WholeDiskHandle(EFI_HANDLE handle);
// The drive's model into `buffer` (DRIVE_MODEL_CHARS characters), control
// characters as blanks, trailing blanks removed; its length, 0 when no name
// was found.
UINTN DriveModelName(EFI_HANDLE handle, CHAR16 *buffer);
// The connector index (0-based), DRIVE_CONNECTOR_M2 or DRIVE_CONNECTOR_UNKNOWN.
UINT16 SataConnectorOfDisk(EFI_HANDLE disk);
