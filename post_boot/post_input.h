// Post-time input and timers: the key reader with a short wait, timer
// creation, the shift-state comparison of every key table, and the key and
// click translation of the text-mode controls.
#pragma once

#include "hooks.h"
#include "key_data_input.h"
#include "post_time_members.h"
#include "uefi/uefi.h"

// ---- Timers and key reads (post_key_input.cpp) ----

// A timer event (with a notify function when one is given) set to `period`
// 100 ns units of `type`; the event is closed again when SetTimer fails.
EFI_STATUS CreateTimerEvent(EFI_EVENT *event, EFI_EVENT_NOTIFY notify, VOID *context, EFI_TIMER_DELAY type,
                            UINT64 period, EFI_TPL tpl);
// One key from KEY_DATA_INPUT_PROTOCOL on the console-in handle, waiting at
// most 50 ms; EFI_NOT_READY without one. Keys queued behind it are dropped.
EFI_STATUS ReadKeyWithTimeout(KEY_DATA_RECORD *key);
// Reads and drops every queued key.
VOID DrainKeys(KEY_DATA_INPUT_PROTOCOL *input);
// True for a partial key that carries no scan code and no character.
BOOLEAN IsEmptyPartialKey(const KEY_DATA_RECORD *key);

// ---- Key and click maps, control colours (key_action_map.cpp) ----

enum ENGINE_ACTION_CODE : UINT8 {
  ENGINE_ACTION_NONE = 0,
  ENGINE_ACTION_LEFT = 1,
  ENGINE_ACTION_RIGHT = 2,
  ENGINE_ACTION_UP = 3,
  ENGINE_ACTION_DOWN = 4,
  ENGINE_ACTION_PAGE_UP = 5,
  ENGINE_ACTION_PAGE_DOWN = 6,
  ENGINE_ACTION_NEXT = 7,
  ENGINE_ACTION_PREVIOUS = 8,
  ENGINE_ACTION_SELECT = 9,
  ENGINE_ACTION_INCREMENT = 10,
  ENGINE_ACTION_DECREMENT = 11,
  ENGINE_ACTION_BACKSPACE = 12,
  ENGINE_ACTION_ABORT = 13,
  ENGINE_ACTION_ALPHA = 14,
  ENGINE_ACTION_NUMERIC = 15,
  ENGINE_ACTION_SCROLL_UP = 16,
  ENGINE_ACTION_SCROLL_DOWN = 17,
  ENGINE_ACTION_HOME = 18,
  ENGINE_ACTION_END = 19,
  ENGINE_ACTION_CLICK_CANCEL = 20,
  ENGINE_ACTION_DRAG = 21,
  ENGINE_ACTION_CLICK_KIND9 = 22,
  ENGINE_ACTION_SPACE = 24,
};

struct KEY_ACTION_MAP_ENTRY {
  UINT8 Action;
  UINT16 Character;
  UINT16 ScanCode;
  UINT32 ShiftPattern;
};
extern const KEY_ACTION_MAP_ENTRY gKeyActionMap[18];

// A pointer event of an ACTION_DATA: cell row and column, and its kind.
struct POINTER_EVENT_RECORD {
  UINT32 Row;
  UINT32 Column;
  UINT32 Kind;
};

// Whether a key's shift state matches a table row's pattern; a pattern with
// both keys of a modifier pair accepts either.
BOOLEAN MatchKeyShiftState(UINT32 actual, UINT32 pattern);
// The built-in colours of the text-mode controls (a frame of the text setup
// sets some of them while it builds its contents).
extern UINT8 gControlColorTable[15];

// ---- The engine's extension points the controls go through ----

// The key translation of the text-mode controls: HOOK_MAP_KEY_TO_ACTION.
inline ENGINE_ACTION_CODE MapKeyToAction(const KEY_DATA_RECORD *key) {
  static_assert(sizeof(KEY_DATA_RECORD) == sizeof(ENGINE_KEY_RECORD), "the hook's key record");
  return static_cast<ENGINE_ACTION_CODE>(MapKeyToAction(reinterpret_cast<const ENGINE_KEY_RECORD *>(key)));
}
// The pointer translation: HOOK_MAP_CLICK_TO_ACTION.
inline ENGINE_ACTION_CODE MapClickToAction(const POINTER_EVENT_RECORD *event) {
  return static_cast<ENGINE_ACTION_CODE>(MapClickToAction(static_cast<const VOID *>(event)));
}
// The control colours: HOOK_GET_CONTROL_COLORS; each pointer may be null.
inline EFI_STATUS GetControlColors(UINT8 *c1, UINT8 *c2, UINT8 *c3, UINT8 *c4, UINT8 *c5, UINT8 *c6, UINT8 *c7,
                                   UINT8 *c8, UINT8 *c9, UINT8 *c10, UINT8 *c11, UINT8 *c12, UINT8 *c13, UINT8 *c14,
                                   UINT8 *c15) {
  UINT8 *colors[15] = {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15};
  return static_cast<EFI_STATUS>(GetControlColors(colors));
}
