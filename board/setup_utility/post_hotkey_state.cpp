// POST_HOTKEY_STATE_PROTOCOL: the post hotkeys' requests, the stop of the
// key poll and the hard-disk security pass, for other drivers during post.
#include "post_hotkey_state.h"

#include "board_state.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hdd_security.h"
#include "hooks.h"
#include "passwords.h"
#include "post_hotkeys.h"
#include "post_screen.h"

POST_HOTKEY_STATE_PROTOCOL gPostHotkeyStateProtocol = {GetPostHotkeyState, StopPostKeyPolling, RunHddSecurityPass};

static const UINT8 *gCompanionRecord;
// Read in place of a missing companion: boot password not asked for by it.
static const UINT8 kNoCompanionRecord[80] = {};

VOID ResetPostHotkeyState() { gCompanionRecord = nullptr; }

EFI_STATUS EFIAPI GetPostHotkeyState(UINT8 *setupRequest, INT32 *postRequest) {
  CallHookWithArgs(HOOK_CHECK_POST_HOTKEY, nullptr, nullptr, 0);
  if (setupRequest != nullptr) *setupRequest = gSetupRequested;
  if (postRequest != nullptr) *postRequest = static_cast<INT32>(gPendingBootFlow);
  return gSetupRequested != 0 || gPendingBootFlow != 0 ? EFI_SUCCESS : EFI_NOT_READY;
}

VOID EFIAPI StopPostKeyPolling() { CloseTimerEvent(&gPostKeyPollTimer); }

VOID EFIAPI RunHddSecurityPass() { FreezeHddSecurity(); }

UINT64 InstallPostHotkeyStateProtocol(UINT64, UINT64) {
  // The engine's start: nothing the board kept from an earlier one is valid.
  ResetBoardState();
  EFI_HANDLE handle = nullptr;
  (void)gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&POST_HOTKEY_STATE_PROTOCOL_GUID),
                                      EFI_NATIVE_INTERFACE, &gPostHotkeyStateProtocol);
  VOID *companion = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&BOARD_COMPANION_PROTOCOL_GUID), nullptr, &companion))) {
    companion = nullptr;
  }
  gCompanionRecord = static_cast<const UINT8 *>(companion);
  return 0;
}

const UINT8 *GetBoardCompanionRecord() { return gCompanionRecord != nullptr ? gCompanionRecord : kNoCompanionRecord; }
