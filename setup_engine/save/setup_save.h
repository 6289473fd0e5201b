// Save, discard, load defaults and the variable snapshot beyond the public
// entry points of setup_engine.h: the confirmation templates, the named
// events, the snapshot layout and the helpers the save uses.
#pragma once

#include "message_box_template.h"
#include "setup_engine.h"
#include "uefi/uefi.h"
#include "variable_info.h"

inline constexpr EFI_GUID SETUP_SAVING_EVENT_GUID =
    EFI_GUID_INIT(0xF7AE935C, 0xE0CF, 0x42C6, 0xA6, 0x34, 0xE9, 0x2D, 0x73, 0xAE, 0xB1, 0x07);
inline constexpr EFI_GUID SETUP_SAVED_EVENT_GUID =
    EFI_GUID_INIT(0xD84BEFF0, 0x159A, 0x4B60, 0x9A, 0xB9, 0xAC, 0x5C, 0x47, 0x4B, 0xD3, 0xB1);
inline constexpr EFI_GUID LEGACY_ORDER_CHANGED_EVENT_GUID =
    EFI_GUID_INIT(0x1B6BC809, 0xC986, 0x4937, 0x93, 0x4F, 0x1E, 0xA5, 0x86, 0x22, 0xFE, 0x50);
inline constexpr EFI_GUID DEFAULTS_LOADED_EVENT_GUID =
    EFI_GUID_INIT(0x855FBEB3, 0x0535, 0x4A69, 0x9B, 0x6C, 0x2A, 0x90, 0xE5, 0x73, 0x97, 0x07);
inline constexpr EFI_GUID CHANGES_DISCARDED_EVENT_GUID =
    EFI_GUID_INIT(0xAD138458, 0xC1BF, 0x4D2A, 0xA8, 0x06, 0x6D, 0xFD, 0xA0, 0x04, 0x02, 0x4F);
inline constexpr EFI_GUID BOOT_MANAGER_VARIABLE_GUID =
    EFI_GUID_INIT(0xB4909CF3, 0x7B93, 0x4751, 0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2);

// The confirmations of discard, load defaults, save and exit, exit without
// saving and save and reset: the program's templates.
extern MESSAGE_BOX_TEMPLATE *const gDiscardTemplate;
extern MESSAGE_BOX_TEMPLATE *const gLoadDefaultsTemplate;
extern MESSAGE_BOX_TEMPLATE *const gSaveAndExitTemplate;
extern MESSAGE_BOX_TEMPLATE *const gExitWithoutSavingTemplate;
extern MESSAGE_BOX_TEMPLATE *const gSaveAndResetTemplate;

// Asks the Yes/No question of a template in the modal message box; TRUE
// for Yes.
BOOLEAN ConfirmWithTemplate(const VOID *messageTemplate);

// VARIABLE_SNAPSHOT entry header; the value's n bytes follow.
struct EFI_PACKED VARIABLE_SNAPSHOT_ENTRY {
  UINT32 VariableIndex;
  UINT16 DataSize;
  EFI_GUID Guid;
  CHAR16 Name[40];
};
static_assert(sizeof(VARIABLE_SNAPSHOT_ENTRY) == 102, "VARIABLE_SNAPSHOT_ENTRY layout");

// Varstore id of the reserved varstore whose first two bytes record a save
// made while a reset is required.
constexpr UINT32 RESERVED_VARSTORE_ID = 0xF017;
VARIABLE_INFO *FindReservedVarStore(UINT64 unused, UINT32 *index);

// Writes the legacy device order of working-cache entry 8 (with the
// devices the user disabled marked and listed in "DisabledDevs").
EFI_STATUS SaveLegacyDevOrder(VARIABLE_CACHE_ENTRY *entry);

// 1 when setup is to be left without saving, 0 to stay.
UINT8 ConfirmDiscardAndExit();
