// What the boot-manager seam records of a launch, and the hand-over that a
// host run may put after it (a launched operating system never returns).
#pragma once

#include "uefi/uefi.h"

struct BOOT_LAUNCH_RECORD {
  UINT32 Count;             // launches so far
  UINT16 LastNumber;        // the option of the last one
  const CHAR16 *LastName;   // its description (the option list's), or null
  UINTN LastOrderCount;     // entries of the order it was given
  UINT32 RemovableTries;    // LaunchFileFromAnyVolume and LaunchFvFileByGuid calls
};
extern BOOT_LAUNCH_RECORD gBootLaunchRecord;

// Called with the option after it is recorded; its status is the launch's.
// Null: every launch returns EFI_NOT_FOUND for an unknown option and
// EFI_LOAD_ERROR otherwise, as an option without a bootable image would.
typedef EFI_STATUS (*BOOT_HAND_OVER)(UINT16 number, const CHAR16 *name);
extern BOOT_HAND_OVER gBootHandOver;
