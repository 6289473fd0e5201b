// The default key and pointer translation of the text-mode controls, the
// shift-state comparison of every key table, and the default control
// colours.
#include "post_input.h"
#include "post_time_members.h"

// Turns key presses and pointer events into engine actions and supplies fifteen default colour
// bytes. A key is tried against the rows below first, where shift state, character and scan code
// must all match; only a key without a row is then classed as a letter or digit. Pointer events
// map by kind alone. Records arrive as addresses held in a UINT64, and a null one gives
// ENGINE_ACTION_NONE.
const KEY_ACTION_MAP_ENTRY gKeyActionMap[18] = {
    {ENGINE_ACTION_SELECT, 0x0D, 0, 0},
    {ENGINE_ACTION_NEXT, 0x09, 0, 0},
    {ENGINE_ACTION_PREVIOUS, 0x09, 0, 0x80000003},
    {ENGINE_ACTION_BACKSPACE, 0x08, 0, 0},
    {ENGINE_ACTION_DECREMENT, u'-', 0, 0},
    {ENGINE_ACTION_SPACE, u' ', 0, 0},
    {ENGINE_ACTION_INCREMENT, u'+', 0, 0},
    {ENGINE_ACTION_LEFT, 0, 0x04, 0},
    {ENGINE_ACTION_RIGHT, 0, 0x03, 0},
    {ENGINE_ACTION_UP, 0, 0x01, 0},
    {ENGINE_ACTION_DOWN, 0, 0x02, 0},
    {ENGINE_ACTION_ABORT, 0, 0x17, 0},
    {ENGINE_ACTION_PAGE_UP, 0, 0x09, 0},
    {ENGINE_ACTION_PAGE_DOWN, 0, 0x0A, 0},
    {ENGINE_ACTION_SCROLL_UP, u'k', 0, 0},
    {ENGINE_ACTION_SCROLL_DOWN, u'm', 0, 0},
    {ENGINE_ACTION_HOME, 0, 0x05, 0},
    {ENGINE_ACTION_END, 0, 0x06, 0},
};

// Entry i goes to output pointer i of GetDefaultControlColors, so the order matters.
UINT8 gControlColorTable[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                                0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};

// Bits outside the pairs must be equal, and a pattern naming one key of a pair demands that very
// key. With pattern 0x80000003 and actual 0x80000001, pair 0x03 is cleared from both sides and 0
// == 0 matches; with neither shift key down the pair test fails.
BOOLEAN MatchKeyShiftState(UINT32 actual, UINT32 pattern) {
  actual &= ~KEY_SHIFT_STATE_VALID;
  pattern &= ~KEY_SHIFT_STATE_VALID;
  if (actual == pattern) {
    return TRUE;
  }
  // Shift, control, alt and logo pairs: a pattern naming both keys of a
  // pair accepts either of them.
  for (UINT32 pair = 0x03; pair <= 0xC0; pair <<= 2) {
    if ((pattern & pair) == pair) {
      if ((actual & pair) == 0) {
        return FALSE;
      }
      actual &= ~pair;
      pattern &= ~pair;
    }
  }
  return actual == pattern;
}

UINT64 MatchKeyActionTable(UINT64 record, UINT64) {
  const KEY_DATA_RECORD *key = reinterpret_cast<const KEY_DATA_RECORD *>(record);
  if (key == nullptr) {
    return ENGINE_ACTION_NONE;
  }
  for (const KEY_ACTION_MAP_ENTRY &row : gKeyActionMap) {
    if (MatchKeyShiftState(key->ShiftState, row.ShiftPattern) && row.Character == key->UnicodeChar &&
        row.ScanCode == key->ScanCode) {
      return row.Action;
    }
  }
  // Rows win over classes: a plain k has already returned ENGINE_ACTION_SCROLL_UP, while K has no
  // row and counts as a letter here.
  CHAR16 ch = key->UnicodeChar;
  if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) {
    return ENGINE_ACTION_ALPHA;
  }
  if (ch >= u'0' && ch <= u'9') {
    return ENGINE_ACTION_NUMERIC;
  }
  return ENGINE_ACTION_NONE;
}

UINT64 MatchClickActionMap(UINT64 record, UINT64) {
  const POINTER_EVENT_RECORD *event = reinterpret_cast<const POINTER_EVENT_RECORD *>(record);
  if (event == nullptr) {
    return ENGINE_ACTION_NONE;
  }
  switch (event->Kind) {
    case 1:
      return ENGINE_ACTION_ABORT;
    case 2:
      return ENGINE_ACTION_CLICK_CANCEL;
    case 4:
      return ENGINE_ACTION_SELECT;
    case 6:
      return ENGINE_ACTION_DRAG;
    case 9:
      return ENGINE_ACTION_CLICK_KIND9;
    default:
      return ENGINE_ACTION_NONE;
  }
}

UINT64 GetDefaultControlColors(UINT64 colors, UINT64) {
  UINT8 *const *outputs = reinterpret_cast<UINT8 *const *>(colors);
  if (outputs == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN i = 0; i < 15; i++) {
    // A null entry skips that colour without failing the call.
    if (outputs[i] != nullptr) {
      *outputs[i] = gControlColorTable[i];
    }
  }
  return EFI_SUCCESS;
}
