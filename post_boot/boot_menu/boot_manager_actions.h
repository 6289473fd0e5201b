// The boot-manager pages' actions: the action controls whose condition
// reads a special varstore (what to do, on which entry), and the deletion
// of boot and driver options.
#pragma once

#include "boot_option.h"
#include "object_model.h"
#include "uefi/uefi.h"

// Cached variable indexes of the option counts the pages' conditions read.
constexpr UINT32 VARIABLE_INDEX_BOOT_OPTION_COUNT = 11;
constexpr UINT32 VARIABLE_INDEX_BOOT_ENTRY_COUNT = 12;
constexpr UINT32 VARIABLE_INDEX_DRIVER_OPTION_COUNT = 22;

// Special action kinds (the varstore id of the action record).
enum : UINT32 {
  BOOT_ACTION_BOOT_ENTRY = 1,
  BOOT_ACTION_CONFIRM_REQUEST = 2,
  BOOT_ACTION_QUESTION_CHANGED = 3,
  BOOT_ACTION_LEGACY_GROUP = 7,
  BOOT_ACTION_DISK_SECURITY = 8,
  BOOT_ACTION_HEALTH_DRIVER = 16,
  BOOT_ACTION_HEALTH_ITEM = 17,
};

// Options deleted in this setup session; saving writes the orders without
// them.
extern BOOT_OPTION *gDeletedBootOptions;
extern UINT64 gDeletedBootOptionCount;
extern BOOT_OPTION *gDeletedDriverOptions;
extern UINT64 gDeletedDriverOptionCount;

// Carries out a text-mode action control; TRUE when a boot, an exit
// action, a save-and-reset or a successful launch took place.
BOOLEAN RunBootManagerControlAction(CONTROL *control);
// Removes boot option `number` from the list and the cached order.
EFI_STATUS DeleteBootOption(UINT16 number);
EFI_STATUS DeleteDriverOption(UINT16 number);
// Frees the lists of deleted options.
VOID FreeDeletedOptions();
// TRUE when the page exists and carries the modal flag.
BOOLEAN IsModalPage(UINT32 pageNumber);
