// The post hotkey poll over the board's key-data keyboard.
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "hook_table.h"
#include "hooks.h"
#include "post_hotkeys.h"
#include "post_input.h"
#include "post_time_members.h"
#include "screen_buffer.h"
#include "setup_string_ids.h"

// Turns keys waiting at post into requests that the post flow picks up later. PollPostHotkeys
// reads a key, drops what is queued behind it and passes it to the key handler, which launches
// nothing itself: it sets gSetupRequested or gPendingBootFlow, and RunPostFlow ends its key wait
// when it sees either one set. Leaving the quiet-boot logo is the exception, as the screen is
// redrawn on the spot.
constexpr UINT16 kScanDelete = 0x08;
constexpr UINT16 kScanF2 = 0x0C;
constexpr UINT16 kScanF8 = 0x12;

UINT8 gBootMenuMessageShown;
// This board has no platform hotkeys; the list ends at once.
const PLATFORM_HOTKEY_MATCHER gPlatformHotkeyMatchers[] = {nullptr};

BOOLEAN MatchPlatformHotkey(const KEY_DATA_RECORD *key) {
  for (const PLATFORM_HOTKEY_MATCHER *matcher = gPlatformHotkeyMatchers; *matcher != nullptr; matcher++) {
    BOOT_FLOW_HANDLER handler = nullptr;
    // A matcher that claims the key but leaves the handler null is passed over, and the next one
    // is tried.
    if ((*matcher)(key->UnicodeChar, key->ScanCode, key->ShiftState, &handler) && handler != nullptr) {
      SetBootFlowAction(BOOT_FLOW_PLATFORM_HOTKEY, handler);
      return TRUE;
    }
  }
  return FALSE;
}

// Acts on one key read at post.
static VOID HandlePostKey(const KEY_DATA_RECORD &key) {
  const bool plain = MatchKeyShiftState(key.ShiftState, 0);
  // Delete arrives as character 0 with scan code 0x08, while "." has its character and scan code
  // 0, so both fields are compared.
  if (plain && ((key.UnicodeChar == 0 && (key.ScanCode == kScanDelete || key.ScanCode == kScanF2)) ||
                (key.UnicodeChar == u'.' && key.ScanCode == 0))) {
    gSetupRequested = 1;
    return;
  }
  if (plain && key.UnicodeChar == 0 && key.ScanCode == kScanF8) {
    if (!gBootMenuMessageShown) {
      CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF), STR_ENTERING_BOOT_MENU,
                                   nullptr);
      PrintPostLine(text);
      FreePoolAndClear(&text);
      gBootMenuMessageShown = 1;
    }
    gPendingBootFlow = BOOT_FLOW_BOOT_MENU;
    return;
  }
  // The first matching row wins; plain F8 never gets this far, so a row for it has no effect.
  for (UINTN i = 0; i < gBootOptionHotkeyCount && gBootOptionHotkeys != nullptr; i++) {
    const BOOT_OPTION_HOTKEY &row = gBootOptionHotkeys[i];
    if (row.UnicodeChar == key.UnicodeChar && row.ScanCode == key.ScanCode &&
        MatchKeyShiftState(key.ShiftState, row.ShiftPattern)) {
      gPendingBootFlow = BOOT_FLOW_BOOT_OPTION_HOTKEY;
      gHotkeyBootOption = row.BootOption;
      return;
    }
  }
  if (MatchPlatformHotkey(&key)) {
    gPendingBootFlow = BOOT_FLOW_PLATFORM_HOTKEY;
    return;
  }
  // Shift state is not checked here. Clearing gQuietBoot makes a second Tab do nothing.
  if (key.UnicodeChar == 0x09 && key.ScanCode == 0 && gQuietBoot == 1) {
    gQuietBoot = 0;
    ClearGopScreen();
    ClearBgrtDisplayedStatus();
    CallHook(HOOK_QUIET_BOOT_CANCELLED, EmptyHandler);
    DrawTextPostScreen();
  }
}

UINT64 PollPostHotkeys(UINT64, UINT64) {
  if (gST == nullptr || gST->ConsoleInHandle == nullptr) {
    return EFI_NOT_READY;
  }
  KEY_DATA_INPUT_PROTOCOL *input = nullptr;
  EFI_STATUS status =
      gBS->HandleProtocol(gST->ConsoleInHandle, &KEY_DATA_INPUT_PROTOCOL_GUID, reinterpret_cast<VOID **>(&input));
  if (EFI_ERROR(status)) {
    return status;
  }
  // A request already pending is kept: no further key is read until the flow clears it.
  if (gST->ConIn == nullptr || gSetupRequested || gPendingBootFlow != 0) {
    return EFI_SUCCESS;
  }
  for (;;) {
    KEY_DATA_RECORD key = {};
    status = input->ReadKey(input, &key);
    if (!EFI_ERROR(status) && IsEmptyPartialKey(&key)) {
      status = EFI_NOT_READY;
    }
    if (EFI_ERROR(status)) {
      return status;
    }
    // Drained before the key is acted on, so repeats of a held key do not count as new presses.
    DrainKeys(input);
    HandlePostKey(key);
  }
}
