// The reset of every board unit's state at a new start of the driver, and
// the release of what the board made at the driver's unload.
#include "board_state.h"

#include "board_platform_protocols.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "fan_profile.h"
#include "fans.h"
#include "post_hotkey_state.h"
#include "setup_utility.h"
#include "setup_utility_protocol.h"

namespace {

// Uninstalls every instance of `guid` whose interface is `interface` (the
// board's own; a marker's is null).
VOID UninstallInstances(const EFI_GUID &guid, VOID *interface) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&guid), nullptr, &count, &handles))) return;
  for (UINTN i = 0; i < count; i++) {
    VOID *installed = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], const_cast<EFI_GUID *>(&guid), &installed)) ||
        installed != interface) {
      continue;
    }
    (void)gBS->UninstallProtocolInterface(handles[i], const_cast<EFI_GUID *>(&guid), interface);
  }
  FreePoolAndClear(&handles);
}

}  // namespace

VOID ReleaseBoardState() {
  UninstallInstances(POST_HOTKEY_STATE_PROTOCOL_GUID, &gPostHotkeyStateProtocol);
  UninstallInstances(SETUP_UTILITY_PROTOCOL_GUID, &gSetupUtilityProtocol);
  UninstallInstances(FAN_PROFILE_TABLE_PROTOCOL_GUID, &gFanProfileTable);
  UninstallInstances(FAN_TUNING_REQUEST_GUID, nullptr);
  CloseCsmDefaultsNotify();
  CloseConsoleInputNotify();
  ResetBoardState();
  ClearFanState();
}

VOID ResetBoardState() {
  ResetPostLogoHookState();
  ResetBootHookState();
  ResetLegacyRegionState();
  ResetCsmDefaultsState();
  ResetPostHotkeyState();
  ResetSystemInfoState();
  ResetFanState();
}
