// The engine's extension points: each HOOK_ID names a list of member
// functions in the one static HOOK_TABLE, raised through CallHook and its
// variants (setup_engine/hooks/hooks.h).
//
// HOOK_TABLE is a flat array of 64-bit words: per hook one id word, one word
// with the hook's own dispatcher (never called by dispatch), then the
// members in calling order. A member list ends at the next word that is 0
// or has bits 16-31 all ones. The table ends with HOOK_TABLE_END, one more
// member word and a 0 word; no 0 word stands before the end.
#pragma once

#include "uefi/uefi_base.h"

enum HOOK_ID : UINT32 {
  HOOK_POST_LOGO = 0xFFFF0001,
  HOOK_POST_PASSWORD_CHECK = 0xFFFF0002,
  HOOK_ENTERING_SETUP = 0xFFFF0003,
  HOOK_BEFORE_DEFAULT_BOOT = 0xFFFF0004,
  HOOK_ENGINE_STARTED = 0xFFFF0005,
  HOOK_HANDSHAKE_START = 0xFFFF0006,
  HOOK_MAP_KEY_TO_ACTION = 0xFFFF0007,
  HOOK_CHECK_POST_HOTKEY = 0xFFFF0008,
  HOOK_BEFORE_LEGACY_BOOT = 0xFFFF0009,
  HOOK_AFTER_LEGACY_BOOT = 0xFFFF000A,
  HOOK_BEFORE_EFI_BOOT = 0xFFFF000B,
  HOOK_AFTER_EFI_BOOT = 0xFFFF000C,
  HOOK_CHANGES_SAVED = 0xFFFF000D,
  HOOK_DEFAULTS_LOADED = 0xFFFF000E,
  HOOK_POST_WAIT_IDLE = 0xFFFF000F,
  HOOK_RESERVED_10 = 0xFFFF0010,
  HOOK_RESERVED_11 = 0xFFFF0011,
  HOOK_RESERVED_12 = 0xFFFF0012,
  HOOK_RESERVED_13 = 0xFFFF0013,
  HOOK_ENCODE_PASSWORD = 0xFFFF0014,
  HOOK_GET_CONTROL_COLORS = 0xFFFF0015,
  HOOK_INPUT_REJECTED = 0xFFFF0016,
  HOOK_SNAPSHOT_RESTORED = 0xFFFF0017,
  HOOK_DEFAULT_ORDERS_LOADED = 0xFFFF0018,
  HOOK_CHANGES_DISCARDED = 0xFFFF0019,
  HOOK_VARIABLE_MODIFIED = 0xFFFF001A,
  HOOK_SHOW_BOOT_MENU = 0xFFFF001B,
  HOOK_BOOT_MENU_CHOICE = 0xFFFF001C,
  HOOK_LOAD_DEFAULTS_ACTION = 0xFFFF001D,
  HOOK_BEFORE_SYSTEM_RESET = 0xFFFF001E,
  HOOK_MAP_CLICK_TO_ACTION = 0xFFFF001F,
  HOOK_BEFORE_BOOT_MENU_LAUNCH = 0xFFFF0020,
  HOOK_POST_SCREEN_SHOWN = 0xFFFF0021,
  HOOK_SETUP_STARTING = 0xFFFF0022,
  HOOK_TEXT_POST_SCREEN_SHOWN = 0xFFFF0023,
  HOOK_RESERVED_24 = 0xFFFF0024,
  HOOK_QUIET_BOOT_CANCELLED = 0xFFFF0025,
  HOOK_SETUP_STARTING_LATE = 0xFFFF0026,
  HOOK_RESERVED_27 = 0xFFFF0027,
};

// The word after the last hook's member list.
constexpr UINT64 HOOK_TABLE_END = 0xFFFF0000;

// A table: read-only words, ended as described above.
typedef const UINT64 HOOK_TABLE[];

// Every member has this signature; a member reads only the arguments its
// call form passes and ignores the rest.
typedef UINT64 (*HOOK_MEMBER)(UINT64 first, UINT64 second);
