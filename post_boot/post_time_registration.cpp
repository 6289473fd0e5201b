// The post-time members of the hook table with their places (position in
// the hook's member list), and the post-time table the engine calls.
#include "post_time_registration.h"

#include "boot_order_selection.h"
#include "hooks.h"
#include "passwords.h"
#include "popups.h"
#include "post_manager.h"
#include "post_screen.h"
#include "post_time_members.h"
#include "screen_buffer.h"
#include "secure_boot_state.h"
#include "text_setup.h"

namespace {

// One list of places drives both directions: registration hands it whole to SetHookMembers, and
// removal walks the same rows to put EmptyHandler back. A row added here is therefore also undone
// without further code. Positions may leave gaps, as HOOK_POST_LOGO has rows for 0 and 2 but none
// for 1, and one function may serve several hooks. The second table gives the engine direct access
// to functions and objects, apart from the hooks.
const HOOK_PLACE kHookPlaces[] = {
    {HOOK_POST_LOGO, 0, DrawPostLogoScreen},
    {HOOK_POST_LOGO, 2, DrawHiResPostLogo},
    {HOOK_POST_PASSWORD_CHECK, 0, CheckBootPasswordIfEnabled},
    {HOOK_POST_PASSWORD_CHECK, 1, RegisterHddSecurityNotify},
    {HOOK_ENTERING_SETUP, 0, PromptPasswordOnSetupEntry},
    {HOOK_ENTERING_SETUP, 1, RenameHddBootOptions},
    {HOOK_ENGINE_STARTED, 0, InitBootFlowAndTextMode},
    {HOOK_MAP_KEY_TO_ACTION, 0, MatchKeyActionTable},
    {HOOK_CHECK_POST_HOTKEY, 0, PollPostHotkeys},
    {HOOK_BEFORE_LEGACY_BOOT, 1, SetGopModeFromEdid},
    {HOOK_BEFORE_EFI_BOOT, 1, SetGopModeFromEdid},
    {HOOK_DEFAULTS_LOADED, 1, UpdateSecureVarPresent},
    {HOOK_DEFAULTS_LOADED, 2, CopyPcrBitmapToSetup},
    {HOOK_ENCODE_PASSWORD, 0, EncodePasswordDefault},
    {HOOK_GET_CONTROL_COLORS, 0, GetDefaultControlColors},
    {HOOK_CHANGES_DISCARDED, 1, UpdateSecureVarPresent},
    {HOOK_SHOW_BOOT_MENU, 0, ShowBootMenuPopup},
    {HOOK_BOOT_MENU_CHOICE, 0, ShowBootMenuFromHotkey},
    {HOOK_MAP_CLICK_TO_ACTION, 0, MatchClickActionMap},
    {HOOK_SETUP_STARTING, 0, FilterSetupPagesForBootFlow},
    {HOOK_SETUP_STARTING, 1, InstallDateTimeControlOverrides},
};

}  // namespace

EFI_STATUS RegisterPostTimeHookMembers() {
  // The count comes from the array itself, so it follows when rows are added or removed.
  return SetHookMembers(kHookPlaces, sizeof(kHookPlaces) / sizeof(kHookPlaces[0]));
}

VOID UnregisterPostTimeHookMembers() {
  // Each place gets back the empty member the table starts with.
  for (const HOOK_PLACE &place : kHookPlaces) {
    // A place that cannot be reset is skipped so that the remaining rows are still emptied.
    if (EFI_ERROR(SetHookMember(place.Id, place.Position, EmptyHandler))) continue;
  }
}

// PostManager and BootLogoInvalidate hold addresses, so the engine works on the live objects and
// not on copies. Four functions, such as MatchKeyActionTable, are also hook members above;
// replacing their hook row does not change the pointer held here. PromptPasswordAtBoot is
// reachable through this table but has no hook row.
const POST_TIME_OPERATIONS gPostTimeOperations = {
    .InitScreenBuffers = InitScreenBuffers,
    .FreeScreenBuffers = FreeScreenBuffers,
    .LocateGop = LocateGop,
    .InitPostScreen = InitPostScreen,
    .FinishSignOn = FinishSignOn,
    .DestroyTextSetupApplication = DestroyTextSetupApplication,
    .UpdateTitleStringsAllLanguages = UpdateTitleStringsAllLanguages,
    .FindBootOption = FindBootOption,
    .FindDriverOption = FindDriverOption,
    .UpdateBootOrderSelection = UpdateBootOrderSelection,
    .UpdateDriverOrderSelection = UpdateDriverOrderSelection,
    .UpdateLegacyDevOrderSelection = UpdateLegacyDevOrderSelection,
    .SyncLegacyDevOrderWithBootOrder = SyncLegacyDevOrderWithBootOrder,
    .ShowModalMessageBox = ShowModalMessageBox,
    .EncodePasswordCopy = EncodePasswordCopy,
    .WipeBuffer = WipeBuffer,
    .PostManager = &gPostManager,
    .BootLogoInvalidate = &gBootLogoInvalidate,
    .InitBootFlowAndTextMode = InitBootFlowAndTextMode,
    .PromptPasswordAtBoot = PromptPasswordAtBoot,
    .MatchKeyActionTable = MatchKeyActionTable,
    .GetDefaultControlColors = GetDefaultControlColors,
    .MatchClickActionMap = MatchClickActionMap,
};
