// gHookTable: every extension point with its members in calling order.
#include "hooks.h"

namespace {

// Lays the hooks out as one flat array of 64-bit words: an id word, a dispatcher word, then the
// member addresses up to the next id word. Word turns functions of differing signatures into such
// words. Places filled later start out with the empty member, so the number of places in each list
// is fixed here and registration only overwrites them. The order within a list is both the calling
// order and the position numbering that SetHookMember uses.
template <typename F>
UINT64 Word(F *function) {
  return reinterpret_cast<UINT64>(function);
}

// The dispatcher words name the variant that raises the hook; dispatch
// never calls them.
const UINT64 kPlain = Word(&CallHook);
const UINT64 kContext = Word(&CallHookWithContext);
const UINT64 kArgs = Word(&CallHookWithArgs);
const UINT64 kPassword = Word(&CallPasswordCheckHook);
const UINT64 kKey = Word(&MapKeyToAction);
const UINT64 kColors = Word(&GetControlColors);
const UINT64 kClick = Word(&MapClickToAction);
// A vacant place needs a real function: a 0 word would end the table search there and hide every
// later hook.
const UINT64 kEmpty = Word(&EmptyHandler);
// A place the post-time library puts its member into at start
// (RegisterPostTimeHookMembers); the empty member until then.
const UINT64 kPostTime = kEmpty;
// A place of the board's members (RegisterBoardHookMembers), likewise.
const UINT64 kBoard = kEmpty;

}  // namespace

// Not const, because SetHookMember writes into it. The first hook has its id at word 0, its
// dispatcher at word 1 and five members at words 2 to 6, so the next id is at word 7. Adding a
// place ahead of others shifts their positions, and the registrations must then follow. The
// closing id word ends the last member list, and the 0 after it stops the search.
UINT64 gHookTable[] = {
    HOOK_POST_LOGO, kPlain, kPostTime, kBoard, kPostTime,
    kBoard, kBoard,
    HOOK_POST_PASSWORD_CHECK, kPassword, kPostTime, kPostTime,
    HOOK_ENTERING_SETUP, kPlain, kPostTime, kPostTime, kBoard,
    HOOK_BEFORE_DEFAULT_BOOT, kPlain, kEmpty,
    HOOK_ENGINE_STARTED, kPlain, kPostTime, kBoard,
    HOOK_HANDSHAKE_START, kPlain, kEmpty,
    HOOK_MAP_KEY_TO_ACTION, kKey, kPostTime,
    HOOK_CHECK_POST_HOTKEY, kArgs, kPostTime, kBoard,
    HOOK_BEFORE_LEGACY_BOOT, kPlain, kEmpty, kPostTime, kBoard,
    HOOK_AFTER_LEGACY_BOOT, kPlain, kEmpty, kBoard,
    HOOK_BEFORE_EFI_BOOT, kPlain, kBoard, kPostTime,
    kBoard, kBoard, kBoard,
    HOOK_AFTER_EFI_BOOT, kPlain, kEmpty, kBoard,
    HOOK_CHANGES_SAVED, kPlain, kEmpty, kBoard,
    HOOK_DEFAULTS_LOADED, kPlain, kEmpty, kPostTime, kPostTime,
    HOOK_POST_WAIT_IDLE, kPlain, kEmpty,
    HOOK_RESERVED_10, kContext, kEmpty,
    HOOK_RESERVED_11, kContext, kEmpty,
    HOOK_RESERVED_12, kContext, kEmpty,
    HOOK_RESERVED_13, kContext, kEmpty,
    HOOK_ENCODE_PASSWORD, kArgs, kPostTime,
    HOOK_GET_CONTROL_COLORS, kColors, kPostTime,
    HOOK_INPUT_REJECTED, kPlain, kEmpty,
    HOOK_SNAPSHOT_RESTORED, kPlain, kEmpty,
    HOOK_DEFAULT_ORDERS_LOADED, kPlain, kEmpty,
    HOOK_CHANGES_DISCARDED, kPlain, kEmpty, kPostTime,
    HOOK_VARIABLE_MODIFIED, kPlain, kEmpty,
    HOOK_SHOW_BOOT_MENU, kPlain, kPostTime,
    HOOK_BOOT_MENU_CHOICE, kPlain, kPostTime,
    HOOK_LOAD_DEFAULTS_ACTION, kArgs, kBoard,
    HOOK_BEFORE_SYSTEM_RESET, kPlain, kBoard, kEmpty, kEmpty, kBoard, kEmpty,
    Word(&SendSataSetFeaturesBeforeReset),
    HOOK_MAP_CLICK_TO_ACTION, kClick, kPostTime,
    HOOK_BEFORE_BOOT_MENU_LAUNCH, kPlain, kEmpty,
    HOOK_POST_SCREEN_SHOWN, kPlain, kEmpty,
    HOOK_SETUP_STARTING, kPlain, kPostTime, kPostTime, kBoard, kBoard,
    kBoard,
    HOOK_TEXT_POST_SCREEN_SHOWN, kPlain, kEmpty, kBoard,
    HOOK_RESERVED_24, kArgs, kEmpty,
    HOOK_QUIET_BOOT_CANCELLED, kPlain, kEmpty,
    HOOK_SETUP_STARTING_LATE, kPlain, kEmpty, kEmpty, kBoard,
    kBoard,
    HOOK_RESERVED_27, kPlain,
    HOOK_TABLE_END, kEmpty, 0,
};
