// Recording stand-ins for the board's members of the extension points (see
// hook_member_seams.h).
#include "hook_member_seams.h"

#include <cstring>

#include "setup_engine.h"

// The board's hook members here share one global log: each passes its own id and first argument to
// Record, which keeps them in a ring. LoadDefaultsOnHook then goes on to load the setup defaults,
// while the others only log. HookMemberCalls counts an id in what the ring still holds, so a count
// covers the calls since the last ClearHookMemberLog, less those overwritten.
HOOK_MEMBER_LOG gHookMemberLog;

// Zeroing Count is what empties the log. The cleared Call bytes match no member either, since the
// ids start at 1.
VOID ClearHookMemberLog() { memset(&gHookMemberLog, 0, sizeof(gHookMemberLog)); }

static VOID Record(UINT8 call, UINT64 argument) {
  // Count is a running total, not an index, so the 65th call (Count 64) goes to slot 0 and
  // replaces the oldest entry.
  UINT32 slot = gHookMemberLog.Count % HOOK_MEMBER_LOG_SIZE;
  gHookMemberLog.Call[slot] = call;
  gHookMemberLog.Argument[slot] = argument;
  gHookMemberLog.Count++;
}

UINT32 HookMemberCalls(UINT8 call) {
  // Count keeps growing past the ring, so it is capped before it bounds the scan: after 70 calls
  // all 64 slots are read and the first 6 calls are gone.
  UINT32 kept = gHookMemberLog.Count < HOOK_MEMBER_LOG_SIZE ? gHookMemberLog.Count : HOOK_MEMBER_LOG_SIZE;
  UINT32 count = 0;
  for (UINT32 i = 0; i < kept; i++) {
    if (gHookMemberLog.Call[i] == call) count++;
  }
  return count;
}

UINT64 LoadDefaultsOnHook(UINT64 defaults, UINT64 confirmTemplate) {
  Record(MEMBER_LOAD_DEFAULTS_ON_HOOK, defaults);
  // A hook member receives plain 64-bit words, so the pointers are cast back here. The second one
  // does not appear in the log.
  LoadSetupDefaults(reinterpret_cast<const VARIABLE_CACHE_ENTRY *>(defaults),
                    reinterpret_cast<const VOID *>(confirmTemplate));
  return 0;
}

UINT64 InstallPostHotkeyStateProtocol(UINT64 argument, UINT64) {
  Record(MEMBER_INSTALL_POST_HOTKEY_STATE_PROTOCOL, argument);
  return 0;
}

UINT64 StopPostTimer(UINT64 argument, UINT64) {
  Record(MEMBER_STOP_POST_TIMER, argument);
  return 0;
}

UINT64 NotifyHotkeyActionProtocol(UINT64 argument, UINT64) {
  Record(MEMBER_NOTIFY_HOTKEY_ACTION_PROTOCOL, argument);
  return 0;
}

UINT64 RegisterCsmDefaultsNotify(UINT64 argument, UINT64) {
  Record(MEMBER_REGISTER_CSM_DEFAULTS_NOTIFY, argument);
  return 0;
}

UINT64 ClearLegacyTableCopy(UINT64 argument, UINT64) {
  Record(MEMBER_CLEAR_LEGACY_TABLE_COPY, argument);
  return 0;
}

UINT64 CopyAcpiPointerToLegacyRegion(UINT64 argument, UINT64) {
  Record(MEMBER_COPY_ACPI_POINTER_TO_LEGACY_REGION, argument);
  return 0;
}

UINT64 CallBoardReadyMember0(UINT64 argument, UINT64) {
  Record(MEMBER_CALL_BOARD_READY_MEMBER0, argument);
  return 0;
}

// Only logs and returns, so the members after it in the same hook still run.
UINT64 LaunchWindowsBootManager(UINT64 argument, UINT64) {
  Record(MEMBER_LAUNCH_WINDOWS_BOOT_MANAGER, argument);
  return 0;
}

UINT64 CallBoardReadyMember1(UINT64 argument, UINT64) {
  Record(MEMBER_CALL_BOARD_READY_MEMBER1, argument);
  return 0;
}

UINT64 PrepareLegacyBootOfCurrent(UINT64 argument, UINT64) {
  Record(MEMBER_PREPARE_LEGACY_BOOT_OF_CURRENT, argument);
  return 0;
}

UINT64 SignalConsoleInputReady(UINT64 argument, UINT64) {
  Record(MEMBER_SIGNAL_CONSOLE_INPUT_READY, argument);
  return 0;
}

UINT64 IncrementUpdateCount(UINT64 argument, UINT64) {
  Record(MEMBER_INCREMENT_UPDATE_COUNT, argument);
  return 0;
}

UINT64 CallBootModeMember0(UINT64 argument, UINT64) {
  Record(MEMBER_CALL_BOOT_MODE_MEMBER0, argument);
  return 0;
}

UINT64 ClearCmosFlag84(UINT64 argument, UINT64) {
  Record(MEMBER_CLEAR_CMOS_FLAG84, argument);
  return 0;
}

UINT64 ReadAmdSetupOnHook(UINT64 argument, UINT64) {
  Record(MEMBER_READ_AMD_SETUP_ON_HOOK, argument);
  return 0;
}

UINT64 LoadAmdSetupOnCpuA(UINT64 argument, UINT64) {
  Record(MEMBER_LOAD_AMD_SETUP_ON_CPU_A, argument);
  return 0;
}

UINT64 LoadAmdSetupOnCpuB(UINT64 argument, UINT64) {
  Record(MEMBER_LOAD_AMD_SETUP_ON_CPU_B, argument);
  return 0;
}

UINT64 LoadAmdSetupOnCpuC(UINT64 argument, UINT64) {
  Record(MEMBER_LOAD_AMD_SETUP_ON_CPU_C, argument);
  return 0;
}

UINT64 ShowHighResLogo(UINT64 argument, UINT64) {
  Record(MEMBER_SHOW_HIGH_RES_LOGO, argument);
  return 0;
}

// No reset happens here: control returns to the dispatcher like from the other members.
UINT64 ResetOnBoardRequest(UINT64 argument, UINT64) {
  Record(MEMBER_RESET_ON_BOARD_REQUEST, argument);
  return 0;
}

UINT64 InstallSetupUtilityProtocol(UINT64 argument, UINT64) {
  Record(MEMBER_INSTALL_SETUP_UTILITY_PROTOCOL, argument);
  return 0;
}
