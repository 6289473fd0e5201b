// SYSTEM_INFO_PROVIDERS and the set-up of the board information when the
// graphical setup is entered.
#include "board_platform_protocols.h"
#include "board_state.h"
#include "driver_runtime.h"
#include "fans.h"
#include "setup_utility.h"
#include "system_info.h"

namespace {

// This getter and the setter below go with RaidSwitchPresent 0 in the table: the state reads
// FALSE, and a set succeeds without storing anything.
BOOLEAN GetRaidSwitchState() { return FALSE; }
EFI_STATUS SetRaidSwitchState(BOOLEAN) { return EFI_SUCCESS; }

VOID *gMemoryProfile;

}  // namespace

VOID ResetOcTunerState();
VOID ResetLiveValueState();

SYSTEM_INFO_PROVIDERS gSystemInfoProviders = {
    .GetPlatformNumber = GetPlatformNumber,
    .FanCount = FAN_COUNT,
    .DimmCount = 4,
    .GetDimmInfoLine = GetDimmInfoLine,
    .GetSystemInfoText = GetSystemInfoText,
    .TuningPresetCount = 3,
    .GetOcTunerMode = GetOcTunerMode,
    .SetOcTunerMode = SetOcTunerMode,
    .StorageCount = STORAGE_ENTRY_COUNT,
    .GetStorageEntry = GetStorageEntry,
    .RaidSwitchPresent = 0,
    .GetRaidSwitchState = GetRaidSwitchState,
    .SetRaidSwitchState = SetRaidSwitchState,
    .IsLiveValueItem = IsLiveValueItem,
    .GetLiveValueText = GetLiveValueText,
};

VOID ResetSystemInfoState() {
  ResetSystemInfoStorage();
  ResetOcTunerState();
  ResetLiveValueState();
  // Just the pointer is dropped; InitBoardInfo looks the protocol up again.
  gMemoryProfile = nullptr;
}

// The 453 bytes asked for reach up to index 452, the byte tested. Zero there means enabled; setup
// data that cannot be found gives FALSE.
BOOLEAN IsPageTransitionEnabled() {
  const UINT8 *setup = FindCachedSetupBytes(u"Setup", &BOARD_SETUP_VARIABLE_GUID, 453, nullptr);
  return setup != nullptr && setup[452] == 0;
}

VOID InitBoardInfo() {
  // Without the setup utility none of the steps below run, the storage list included.
  if (LocateSetupUtility() == nullptr) return;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&MEMORY_PROFILE_PROTOCOL_GUID), nullptr, &gMemoryProfile))) {
    // A missing memory profile does not end the set-up: the pointer is nulled and the remaining
    // steps still run.
    gMemoryProfile = nullptr;
  }
  (void)LoadFanProfiles();
  BuildStorageDeviceList();
  UINT64 value = 0;
  (void)GetPlatformNumber(1, &value);
  (void)GetPlatformNumber(2, &value);
}
