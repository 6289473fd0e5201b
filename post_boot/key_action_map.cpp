// The default key and pointer translation of the text-mode controls, the
// shift-state comparison of every key table, and the default control
// colours.
#include "post_input.h"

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

UINT8 gControlColorTable[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                                0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};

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

ENGINE_ACTION_CODE MatchKeyActionTable(const KEY_DATA_RECORD *key) {
  if (key == nullptr) {
    return ENGINE_ACTION_NONE;
  }
  for (const KEY_ACTION_MAP_ENTRY &row : gKeyActionMap) {
    if (MatchKeyShiftState(key->ShiftState, row.ShiftPattern) && row.Character == key->UnicodeChar &&
        row.ScanCode == key->ScanCode) {
      return static_cast<ENGINE_ACTION_CODE>(row.Action);
    }
  }
  CHAR16 ch = key->UnicodeChar;
  if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) {
    return ENGINE_ACTION_ALPHA;
  }
  if (ch >= u'0' && ch <= u'9') {
    return ENGINE_ACTION_NUMERIC;
  }
  return ENGINE_ACTION_NONE;
}

ENGINE_ACTION_CODE MatchClickActionMap(const POINTER_EVENT_RECORD *event) {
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

EFI_STATUS GetDefaultControlColors(UINT8 *c1, UINT8 *c2, UINT8 *c3, UINT8 *c4, UINT8 *c5, UINT8 *c6, UINT8 *c7,
                                   UINT8 *c8, UINT8 *c9, UINT8 *c10, UINT8 *c11, UINT8 *c12, UINT8 *c13, UINT8 *c14,
                                   UINT8 *c15) {
  UINT8 *outputs[15] = {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15};
  for (UINTN i = 0; i < 15; i++) {
    if (outputs[i] != nullptr) {
      *outputs[i] = gControlColorTable[i];
    }
  }
  return EFI_SUCCESS;
}
