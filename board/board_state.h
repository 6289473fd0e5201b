// What the board services keep between calls lives until the boot that
// ends setup; a new start of the driver begins from nothing. Each unit
// offers the reset of its own state.
#pragma once

#include "uefi/uefi.h"

VOID ResetBoardState();
// The driver's unload: what the board made goes (its events closed, its
// protocols uninstalled), then its state is reset.
VOID ReleaseBoardState();
VOID CloseCsmDefaultsNotify();
VOID CloseConsoleInputNotify();
// The fans' tables as at load: empty, not the defaults a start puts there.
VOID ClearFanState();

VOID ResetPostLogoHookState();
VOID ResetBootHookState();
VOID ResetLegacyRegionState();
VOID ResetCsmDefaultsState();
VOID ResetPostHotkeyState();
VOID ResetSystemInfoState();
VOID ResetFanState();
