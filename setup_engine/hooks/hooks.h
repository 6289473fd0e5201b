// Raising the engine's extension points: the lookup in gHookTable and the
// dispatch variants. Every member has the HOOK_MEMBER signature
// (hook_table.h).
#pragma once

#include "hook_table.h"
#include "uefi/uefi.h"

// The one table, built into the driver with the engine's members and
// stand-ins; the subsystems put their members into their places at start
// (SetHookMember), and it is read-only from then on.
extern UINT64 gHookTable[];

// Puts `member` into place `position` (from 0) of hook `id`'s member list
// in gHookTable. EFI_NOT_FOUND for an id the table lacks,
// EFI_INVALID_PARAMETER for a place past the list or a member word that
// would end the list (null, or an id-like address).
EFI_STATUS SetHookMember(UINT32 id, UINTN position, HOOK_MEMBER member);

// A member and its place: position (from 0) in hook `Id`'s member list.
struct HOOK_PLACE {
  UINT32 Id;
  UINTN Position;
  HOOK_MEMBER Member;
};
// SetHookMember for each place in turn; the first failure is returned.
EFI_STATUS SetHookMembers(const HOOK_PLACE *places, UINTN count);

// The table dispatch searches; gHookTable unless a test points it at its
// own table (null restores gHookTable).
VOID SetActiveHookTable(const UINT64 *table);

// Searches the table for `id` (stopping at the first 0 word). Found at word
// i: *first = i + 2, *last = the word before the next 0 or id word, and
// *first is returned; without members *last = *first - 1. Not found: 0,
// with *first left 0.
UINT64 FindHookRange(UINT32 id, UINT64 *first, UINT64 *last);

// Members with no arguments; `fallback` only when the id is absent.
VOID CallHook(UINT32 id, HOOK_MEMBER fallback);
// Members with `context`; the last member's result (0 without members).
UINT64 CallHookWithContext(UINT32 id, HOOK_MEMBER fallback, UINT64 context);
// Members with (pointer, value); results ignored.
VOID CallHookWithArgs(UINT32 id, HOOK_MEMBER fallback, VOID *pointer, UINT64 value);
// HOOK_POST_PASSWORD_CHECK: the OR of the members' low result bytes.
UINT8 CallPasswordCheckHook();

// The 20-byte key record the text-mode objects pass (Simple Text Input Ex
// key data and a flag word).
struct ENGINE_KEY_RECORD {
  UINT8 Bytes[20];
};
// HOOK_MAP_KEY_TO_ACTION: every member sees its own copy of the caller's
// record; the last member's action (0 without members).
UINT32 MapKeyToAction(const ENGINE_KEY_RECORD *key);
// HOOK_GET_CONTROL_COLORS: the members get the address of the 15 byte
// pointers; the last result.
UINT64 GetControlColors(UINT8 *colors[15]);
// HOOK_MAP_CLICK_TO_ACTION: the members get the pointer-event record.
UINT32 MapClickToAction(const VOID *pointerEvent);

// The member that stands for "nothing": returns at once.
UINT64 EmptyHandler(UINT64, UINT64);

// Member of HOOK_BEFORE_SYSTEM_RESET: SET FEATURES (disable software
// settings preservation) to every SATA device of the storage-controller
// protocol; returns the handle count (or the locate failure).
UINT64 SendSataSetFeaturesBeforeReset(UINT64, UINT64);
