// POST_HOTKEY_STATE_PROTOCOL and the board companion record it locates.
#pragma once

#include "setup_utility_protocol.h"
#include "uefi/uefi.h"

extern POST_HOTKEY_STATE_PROTOCOL gPostHotkeyStateProtocol;

EFI_STATUS EFIAPI GetPostHotkeyState(UINT8 *setupRequest, INT32 *postRequest);
VOID EFIAPI StopPostKeyPolling();
VOID EFIAPI RunHddSecurityPass();

// Member of HOOK_ENGINE_STARTED: installs the protocol on a new handle and
// keeps the companion protocol's interface.
UINT64 InstallPostHotkeyStateProtocol(UINT64, UINT64);
// The companion record the boot-password check reads: the located
// interface, or a record of zeros when there is none.
const UINT8 *GetBoardCompanionRecord();
