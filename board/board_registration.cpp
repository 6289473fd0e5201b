// The board's members of the hook table with their places (position in
// the hook's member list), and the board table the post-time library calls.
#include "board_registration.h"

#include "board_state.h"
#include "hooks.h"
#include "identification.h"
#include "platform_hooks.h"
#include "post_hotkey_state.h"
#include "setup_utility.h"
#include "system_info.h"

namespace {

// Binds board handlers to places in the engine's hook table and exposes two tables of board
// functions for the post-time library and the graphical setup. Registering first resets the
// board's state, then hands over the whole place list in one call. Unregistering walks the same
// list, so an entry added or moved here is filled and emptied without a second edit. A handler may
// stand under more than one hook, as SignalConsoleInputReady does.
const HOOK_PLACE kHookPlaces[] = {
    {HOOK_POST_LOGO, 1, ResetOnBoardRequest},
    {HOOK_POST_LOGO, 3, SignalConsoleInputReady},
    {HOOK_POST_LOGO, 4, ShowHighResLogo},
    {HOOK_ENTERING_SETUP, 2, NotifyOsBootServiceOfSetupEntry},
    {HOOK_ENGINE_STARTED, 1, InstallPostHotkeyStateProtocol},
    {HOOK_CHECK_POST_HOTKEY, 1, NotifyHotkeyActionProtocol},
    {HOOK_BEFORE_LEGACY_BOOT, 2, ClearLegacyTableCopy},
    {HOOK_AFTER_LEGACY_BOOT, 1, RetryLegacyBootOfCurrent},
    {HOOK_BEFORE_EFI_BOOT, 0, StopPostTimer},
    {HOOK_BEFORE_EFI_BOOT, 2, CopyAcpiPointerToLegacyRegion},
    {HOOK_BEFORE_EFI_BOOT, 3, CallBoardReadyMember0},
    {HOOK_BEFORE_EFI_BOOT, 4, LaunchWindowsBootManager},
    {HOOK_AFTER_EFI_BOOT, 1, CallBoardReadyMember1},
    {HOOK_CHANGES_SAVED, 1, IncrementUpdateCount},
    {HOOK_LOAD_DEFAULTS_ACTION, 0, LoadDefaultsOnHook},
    {HOOK_BEFORE_SYSTEM_RESET, 0, ClearCmosFlag84},
    {HOOK_TEXT_POST_SCREEN_SHOWN, 1, SignalConsoleInputReady},
    {HOOK_SETUP_STARTING_LATE, 2, RegisterCsmDefaultsNotify},
    {HOOK_SETUP_STARTING_LATE, 3, InstallSetupUtilityProtocol},
};

EFI_STATUS FindCachedVariableForPostTime(const CHAR16 *name, const EFI_GUID *guid, VOID **data, UINTN *size) {
  return UtilityFindCachedVariable(name, guid, data, size);
}

}  // namespace

EFI_STATUS RegisterBoardHookMembers() {
  // The reset comes before the handlers are in place, so none of them can run on state kept from
  // an earlier start.
  ResetBoardState();
  return SetHookMembers(kHookPlaces, sizeof(kHookPlaces) / sizeof(kHookPlaces[0]));
}

VOID UnregisterBoardHookMembers() {
  // Each place gets back the empty member the table starts with.
  for (const HOOK_PLACE &place : kHookPlaces) {
    // A place that cannot be emptied is passed over, so one failure does not leave the later
    // places filled.
    if (EFI_ERROR(SetHookMember(place.Id, place.Position, EmptyHandler))) continue;
  }
}

const BOARD_OPERATIONS gBoardOperations = {
    .FindCachedVariable = FindCachedVariableForPostTime,
    .GetDiskControllerName = GetDiskControllerName,
    .GetCpuGeneration = GetCpuGeneration,
    .CompanionRecord = GetBoardCompanionRecord,
};

const GUI_BOARD_OPERATIONS gGuiBoardOperations = {
    .InitBoardInfo = InitBoardInfo,
};
