// The reset of every board unit's state at a new start of the driver.
#include "board_state.h"

VOID ResetBoardState() {
  ResetPostLogoHookState();
  ResetBootHookState();
  ResetLegacyRegionState();
  ResetCsmDefaultsState();
  ResetPostHotkeyState();
  ResetSystemInfoState();
  ResetFanState();
}
