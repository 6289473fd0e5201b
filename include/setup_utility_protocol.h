// SETUP_UTILITY_PROTOCOL: the board's door to the setup engine for other
// drivers (variable tables and cached values, variable writes, message and
// edit boxes, the settings-profile utility, standard defaults), and
// POST_HOTKEY_STATE_PROTOCOL: the post hotkeys' state during post. Both are
// plain tables of functions without a This argument, in a fixed order.
#pragma once

#include "message_box_template.h"
#include "uefi/uefi_base.h"
#include "variable_cache_entry.h"
#include "variable_info.h"

inline constexpr EFI_GUID SETUP_UTILITY_PROTOCOL_GUID =
    EFI_GUID_INIT(0x451175CF, 0x377B, 0x4BBC, 0xB0, 0xC3, 0xF5, 0x92, 0xC4, 0x92, 0x08, 0x71);
// Signalled once the protocol is installed.
inline constexpr EFI_GUID SETUP_UTILITY_READY_GUID =
    EFI_GUID_INIT(0x56A12F31, 0x1AE8, 0x47E8, 0xAB, 0x28, 0x4A, 0xAF, 0x6B, 0xDA, 0xA8, 0x34);
// Vendor GUID of "Setup" and the board's fan variables.
inline constexpr EFI_GUID BOARD_SETUP_VARIABLE_GUID =
    EFI_GUID_INIT(0xEC87D643, 0xEBA4, 0x4BB5, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9);

// What GetVariableCacheTables hands out: the engine's own storage.
struct SETUP_VARIABLE_TABLES {
  VARIABLE_CACHE_ENTRY *VariableCache;
  SETUP_VARIABLE_LIST *VariableList;
};

// The settings-profile handler a calling driver passes (its operations are
// the caller's business).
struct USER_PROFILE_HANDLER;

struct SETUP_UTILITY_PROTOCOL {
  EFI_STATUS(EFIAPI *GetVariableCacheTables)(SETUP_VARIABLE_TABLES *tables);
  EFI_STATUS(EFIAPI *WriteSetupVariable)(UINT32 index, const VOID *buffer, UINT64 size);
  UINT8 *(EFIAPI *ReadSetupVariable)(UINT32 index, UINT64 *size);
  UINT8(EFIAPI *ShowMessage)(const MESSAGE_BOX_TEMPLATE *text, UINT8 type);
  EFI_STATUS(EFIAPI *FindCachedVariable)(const CHAR16 *name, const EFI_GUID *guid, VOID **data, UINT64 *size);
  UINT64(EFIAPI *GetTextInputFlags)();
  EFI_STATUS(EFIAPI *Reserved6)();
  EFI_STATUS(EFIAPI *EditBoxDialog)(UINT64 hiiHandle, UINT16 titleId, UINT16 promptId, CHAR16 *buffer, UINT64 length);
  EFI_STATUS(EFIAPI *RunUserProfileUtility)(USER_PROFILE_HANDLER *handler);
  VOID(EFIAPI *LoadStandardDefaults)();
};
static_assert(sizeof(SETUP_UTILITY_PROTOCOL) == 80, "SETUP_UTILITY_PROTOCOL layout");

inline constexpr EFI_GUID POST_HOTKEY_STATE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x42544F90, 0xB0C2, 0x42F2, 0x88, 0x4D, 0x27, 0x69, 0xAE, 0x65, 0x99, 0xC5);

struct POST_HOTKEY_STATE_PROTOCOL {
  // EFI_SUCCESS when either request is set, else EFI_NOT_READY.
  EFI_STATUS(EFIAPI *GetPostHotkeyState)(UINT8 *setupRequest, INT32 *postRequest);
  VOID(EFIAPI *StopPostKeyPolling)();
  VOID(EFIAPI *RunHddSecurityPass)();
};
