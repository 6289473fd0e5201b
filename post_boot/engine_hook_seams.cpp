// Seam for the engine's extension-point table, built on another branch:
// MapKeyToAction, MapClickToAction and GetControlColors call their default
// members directly for now.
#include "post_input.h"

ENGINE_ACTION_CODE MapKeyToAction(const KEY_DATA_RECORD *key) { return MatchKeyActionTable(key); }

ENGINE_ACTION_CODE MapClickToAction(const POINTER_EVENT_RECORD *event) { return MatchClickActionMap(event); }

EFI_STATUS GetControlColors(UINT8 *c1, UINT8 *c2, UINT8 *c3, UINT8 *c4, UINT8 *c5, UINT8 *c6, UINT8 *c7, UINT8 *c8,
                            UINT8 *c9, UINT8 *c10, UINT8 *c11, UINT8 *c12, UINT8 *c13, UINT8 *c14, UINT8 *c15) {
  return GetDefaultControlColors(c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15);
}
