// What the board services keep between calls lives until the boot that
// ends setup; a new start of the driver begins from nothing. Each unit
// offers the reset of its own state.
#pragma once

#include "uefi/uefi.h"

VOID ResetBoardState();

VOID ResetPostLogoHookState();
VOID ResetBootHookState();
VOID ResetLegacyRegionState();
VOID ResetCsmDefaultsState();
VOID ResetPostHotkeyState();
VOID ResetSystemInfoState();
VOID ResetFanState();
