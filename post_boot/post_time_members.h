// Members of the extension points that the post-time library defines, each
// in the table's member form: the boot-flow members, the post hotkey poll,
// the key and click maps, the default control colours, the post screen and
// logo, passwords and disk security, drive names, the boot menu and the
// date and time controls (the secure-boot members are in
// secure_boot_state.h). RegisterPostTimeHookMembers puts them into the
// engine's hook table.
#pragma once

#include "uefi/uefi.h"

// HOOK_ENGINE_STARTED: resets the post-message area, then the OS
// indications check.
UINT64 InitBootFlowAndTextMode(UINT64, UINT64);
// HOOK_SETUP_STARTING: hangs the boot-flow pages under the root page.
UINT64 FilterSetupPagesForBootFlow(UINT64, UINT64);
// HOOK_BOOT_MENU_CHOICE: the boot menu chosen by the hotkey.
UINT64 ShowBootMenuFromHotkey(UINT64, UINT64);
// HOOK_CHECK_POST_HOTKEY: reads the queued keys; the arguments are unused.
UINT64 PollPostHotkeys(UINT64, UINT64);
// HOOK_MAP_KEY_TO_ACTION: (20-byte key record) -> ENGINE_ACTION_CODE.
UINT64 MatchKeyActionTable(UINT64 key, UINT64);
// HOOK_MAP_CLICK_TO_ACTION: (pointer-event record) -> ENGINE_ACTION_CODE.
UINT64 MatchClickActionMap(UINT64 event, UINT64);
// HOOK_GET_CONTROL_COLORS: (address of 15 byte pointers, each may be null)
// -> EFI_STATUS.
UINT64 GetDefaultControlColors(UINT64 colors, UINT64);
// The post screen and logo, passwords and disk security, drive names, the
// boot menu and the date and time controls, whose own headers give their
// plain forms.
UINT64 DrawPostLogoScreen(UINT64, UINT64);
UINT64 DrawHiResPostLogo(UINT64, UINT64);
UINT64 SetGopModeFromEdid(UINT64, UINT64);
UINT64 CheckBootPasswordIfEnabled(UINT64, UINT64);
UINT64 PromptPasswordAtBoot(UINT64, UINT64);
UINT64 PromptPasswordOnSetupEntry(UINT64, UINT64);
UINT64 EncodePasswordDefault(UINT64, UINT64);
UINT64 RegisterHddSecurityNotify(UINT64, UINT64);
UINT64 RenameHddBootOptions(UINT64, UINT64);
UINT64 ShowBootMenuPopup(UINT64, UINT64);
UINT64 BootMenuChoiceThenOthers(UINT64, UINT64);
UINT64 InstallDateTimeControlOverrides(UINT64, UINT64);
