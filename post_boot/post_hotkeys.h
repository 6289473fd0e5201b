// The post hotkey poll: Delete, F2 or "." ask for setup, F8 for the boot
// menu, a boot-option hotkey boots its option, Tab leaves the quiet-boot
// logo. Only the first key of a burst counts.
#pragma once

#include "key_data_input.h"
#include "post_time_members.h"
#include "uefi/uefi.h"

// A row of the boot-option hotkey list (20 bytes).
struct BOOT_OPTION_HOTKEY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;
  UINT8 Reserved8[4];
  UINT16 BootOption;
  UINT8 Reserved14[6];
};
static_assert(sizeof(BOOT_OPTION_HOTKEY) == 20, "BOOT_OPTION_HOTKEY layout");

struct BOOT_FLOW_ACTION;
// A boot-flow row's action; gets its row.
typedef EFI_STATUS (*BOOT_FLOW_HANDLER)(BOOT_FLOW_ACTION *row);
// A board matcher: TRUE with a handler when the key is one of its hotkeys.
typedef BOOLEAN (*PLATFORM_HOTKEY_MATCHER)(UINT16 character, UINT16 scanCode, UINT32 shiftState,
                                            BOOT_FLOW_HANDLER *handler);

constexpr UINT32 BOOT_FLOW_BOOT_MENU = 6;
constexpr UINT32 BOOT_FLOW_BOOT_OPTION_HOTKEY = 0xA;
constexpr UINT32 BOOT_FLOW_PLATFORM_HOTKEY = 0x1005;

// The default member of the post hotkey check is PollPostHotkeys
// (post_time_members.h).
BOOLEAN MatchPlatformHotkey(const KEY_DATA_RECORD *key);

// ---- The post flow these set (post_flow/) ----

extern UINT8 gSetupRequested;
extern UINT32 gPendingBootFlow;
extern UINT8 gQuietBoot;
// The option a Key#### hotkey chose; all ones for none.
extern UINT64 gHotkeyBootOption;
extern UINT8 gBootMenuMessageShown;
extern BOOT_OPTION_HOTKEY *gBootOptionHotkeys;
extern UINTN gBootOptionHotkeyCount;
extern const PLATFORM_HOTKEY_MATCHER gPlatformHotkeyMatchers[];
VOID PrintPostLine(const CHAR16 *text);
// Gives the boot-flow row of `flow` the action `action`.
VOID SetBootFlowAction(UINT32 flow, BOOT_FLOW_HANDLER action);
VOID ClearBgrtDisplayedStatus();
VOID DrawTextPostScreen();
