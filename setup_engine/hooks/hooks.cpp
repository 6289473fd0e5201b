// Lookup and dispatch of the extension points over a flat word table.
#include "hooks.h"

#include <cstring>

#include "post_time_calls.h"

// Finds a hook's members in a flat word table and calls them in table order with two 64-bit words.
// Each raise looks up the range first; only a missing id leads to the fallback, while a hook that
// is present without members calls nothing. The variants differ in what they pass and in whether
// results are dropped, ORed or taken from the last member. Lookups for dispatch use the active
// table, whereas SetHookMember changes gHookTable.
static const UINT64 *gActiveHookTable;

// Only the pointer is kept, so the table must outlive its use.
VOID SetActiveHookTable(const UINT64 *table) { gActiveHookTable = table; }

static const UINT64 *ActiveTable() { return gActiveHookTable != nullptr ? gActiveHookTable : gHookTable; }

// An id word, or the table's end word: bits 16-31 all ones. Only a word
// below 4 GiB counts, so a member whose address happens to have those bits
// set does not end its list early.
static BOOLEAN IsIdWord(UINT64 word) { return (word & 0xFFFFFFFFFFFF0000ULL) == 0xFFFF0000ULL; }

// Linear scan; no allocation, so timer ticks may raise hooks.
static UINT64 FindRangeIn(const UINT64 *table, UINT32 id, UINT64 *first, UINT64 *last) {
  if (first != nullptr) *first = 0;
  for (UINT64 i = 0; table[i] != 0; i++) {
    if (table[i] != id) continue;
    // Steps over the id and dispatcher words: an id at word 7 has its first member at word 9.
    UINT64 from = i + 2;
    UINT64 to = from;
    while (table[to] != 0 && !IsIdWord(table[to])) to++;
    if (first != nullptr) *first = from;
    // With no members `to` still equals `from`, so this gives from - 1 and the callers' loops run
    // zero times. It cannot wrap, as `from` is at least 2.
    if (last != nullptr) *last = to - 1;
    return from;
  }
  // No list can start at 0, so 0 is free to mean "not found".
  return 0;
}

UINT64 FindHookRange(UINT32 id, UINT64 *first, UINT64 *last) { return FindRangeIn(ActiveTable(), id, first, last); }

EFI_STATUS SetHookMember(UINT32 id, UINTN position, HOOK_MEMBER member) {
  UINT64 word = reinterpret_cast<UINT64>(member);
  if (word == 0 || IsIdWord(word)) return EFI_INVALID_PARAMETER;
  UINT64 first = 0;
  UINT64 last = 0;
  // The end word is no hook: its member word only closes the table.
  if (id == HOOK_TABLE_END || FindRangeIn(gHookTable, id, &first, &last) == 0) return EFI_NOT_FOUND;
  // The empty list is tested first because last - first would wrap to a huge unsigned value and
  // let nearly any position through. With members at words 2 to 6, position 4 passes and 5 is
  // refused.
  if (last < first || position > last - first) return EFI_INVALID_PARAMETER;
  gHookTable[first + position] = word;
  return EFI_SUCCESS;
}

EFI_STATUS SetHookMembers(const HOOK_PLACE *places, UINTN count) {
  for (UINTN i = 0; places != nullptr && i < count; i++) {
    EFI_STATUS status = SetHookMember(places[i].Id, places[i].Position, places[i].Member);
    // Places set before the failure keep their new members.
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

// There is no bounds check, so the index must come from a lookup in the table that is still
// active.
static HOOK_MEMBER MemberAt(UINT64 index) { return reinterpret_cast<HOOK_MEMBER>(ActiveTable()[index]); }

VOID CallHook(UINT32 id, HOOK_MEMBER fallback) {
  UINT64 first = 0;
  UINT64 last = 0;
  if (FindHookRange(id, &first, &last) == 0) {
    if (fallback != nullptr) fallback(0, 0);
    return;
  }
  for (UINT64 i = first; i <= last; i++) MemberAt(i)(0, 0);
}

UINT64 CallHookWithContext(UINT32 id, HOOK_MEMBER fallback, UINT64 context) {
  UINT64 first = 0;
  UINT64 last = 0;
  if (FindHookRange(id, &first, &last) == 0) {
    return fallback != nullptr ? fallback(context, 0) : 0;
  }
  UINT64 result = 0;
  // Each result replaces the one before, so an empty member in the last place makes the hook
  // return 0.
  for (UINT64 i = first; i <= last; i++) result = MemberAt(i)(context, 0);
  return result;
}

VOID CallHookWithArgs(UINT32 id, HOOK_MEMBER fallback, VOID *pointer, UINT64 value) {
  UINT64 first = 0;
  UINT64 last = 0;
  UINT64 argument = reinterpret_cast<UINT64>(pointer);
  if (FindHookRange(id, &first, &last) == 0) {
    if (fallback != nullptr) fallback(argument, value);
    return;
  }
  for (UINT64 i = first; i <= last; i++) MemberAt(i)(argument, value);
}

UINT8 CallPasswordCheckHook() {
  UINT64 first = 0;
  UINT64 last = 0;
  if (FindHookRange(HOOK_POST_PASSWORD_CHECK, &first, &last) == 0) {
    return static_cast<UINT8>(PostTime().PromptPasswordAtBoot(0, 0));
  }
  UINT8 result = 0;
  // ORing means a later 0 cannot clear an earlier member's bits. Only the low byte counts: a
  // result of 0x100 adds nothing.
  for (UINT64 i = first; i <= last; i++) result |= static_cast<UINT8>(MemberAt(i)(0, 0));
  return result;
}

UINT32 MapKeyToAction(const ENGINE_KEY_RECORD *key) {
  ENGINE_KEY_RECORD copy = {};
  // A null key leaves the record all zero, and the members still run.
  if (key != nullptr) memcpy(&copy, key, sizeof(copy));
  UINT64 first = 0;
  UINT64 last = 0;
  if (FindHookRange(HOOK_MAP_KEY_TO_ACTION, &first, &last) == 0) {
    return static_cast<UINT32>(PostTime().MatchKeyActionTable(reinterpret_cast<UINT64>(&copy), 0));
  }
  UINT32 action = 0;
  for (UINT64 i = first; i <= last; i++) {
    // Each member gets a fresh copy, so none sees another's changes.
    ENGINE_KEY_RECORD fresh = copy;
    action = static_cast<UINT32>(MemberAt(i)(reinterpret_cast<UINT64>(&fresh), 0));
  }
  return action;
}

UINT64 GetControlColors(UINT8 *colors[15]) {
  return CallHookWithContext(HOOK_GET_CONTROL_COLORS, PostTime().GetDefaultControlColors,
                             reinterpret_cast<UINT64>(colors));
}

UINT32 MapClickToAction(const VOID *pointerEvent) {
  return static_cast<UINT32>(CallHookWithContext(HOOK_MAP_CLICK_TO_ACTION, PostTime().MatchClickActionMap,
                                                 reinterpret_cast<UINT64>(pointerEvent)));
}

UINT64 EmptyHandler(UINT64, UINT64) { return 0; }
