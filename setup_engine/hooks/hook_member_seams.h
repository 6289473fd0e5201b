// Stand-ins for the board's own members of the hook table, which are not
// built yet. Each stand-in records its call in gHookMemberLog and
// returns 0; LoadDefaultsOnHook also loads the defaults, as the board's
// member does.
#pragma once

#include "uefi/uefi.h"

// The stand-in that recorded a call.
enum HOOK_MEMBER_CALL : UINT8 {
  MEMBER_INSTALL_POST_HOTKEY_STATE_PROTOCOL = 1,
  MEMBER_STOP_POST_TIMER,
  MEMBER_LOAD_DEFAULTS_ON_HOOK,
  MEMBER_NOTIFY_HOTKEY_ACTION_PROTOCOL,
  MEMBER_REGISTER_CSM_DEFAULTS_NOTIFY,
  MEMBER_CLEAR_LEGACY_TABLE_COPY,
  MEMBER_COPY_ACPI_POINTER_TO_LEGACY_REGION,
  MEMBER_CALL_BOARD_READY_MEMBER0,
  MEMBER_LAUNCH_WINDOWS_BOOT_MANAGER,
  MEMBER_CALL_BOARD_READY_MEMBER1,
  MEMBER_PREPARE_LEGACY_BOOT_OF_CURRENT,
  MEMBER_SIGNAL_CONSOLE_INPUT_READY,
  MEMBER_INCREMENT_UPDATE_COUNT,
  MEMBER_CALL_BOOT_MODE_MEMBER0,
  MEMBER_CLEAR_CMOS_FLAG84,
  MEMBER_READ_AMD_SETUP_ON_HOOK,
  MEMBER_LOAD_AMD_SETUP_ON_CPU_A,
  MEMBER_LOAD_AMD_SETUP_ON_CPU_B,
  MEMBER_LOAD_AMD_SETUP_ON_CPU_C,
  MEMBER_SHOW_HIGH_RES_LOGO,
  MEMBER_RESET_ON_BOARD_REQUEST,
  MEMBER_INSTALL_SETUP_UTILITY_PROTOCOL,
};

constexpr UINT32 HOOK_MEMBER_LOG_SIZE = 64;
// The last HOOK_MEMBER_LOG_SIZE calls in order (older ones dropped) with
// their first argument.
struct HOOK_MEMBER_LOG {
  UINT32 Count;
  UINT8 Call[HOOK_MEMBER_LOG_SIZE];
  UINT64 Argument[HOOK_MEMBER_LOG_SIZE];
};
extern HOOK_MEMBER_LOG gHookMemberLog;
VOID ClearHookMemberLog();
// How often `call` is in the log.
UINT32 HookMemberCalls(UINT8 call);

// The board's members: the stand-ins.
UINT64 InstallPostHotkeyStateProtocol(UINT64, UINT64);
UINT64 StopPostTimer(UINT64, UINT64);
// (defaults cache, message template or null): LoadSetupDefaults with them.
UINT64 LoadDefaultsOnHook(UINT64 defaults, UINT64 confirmTemplate);
UINT64 NotifyHotkeyActionProtocol(UINT64, UINT64);
UINT64 RegisterCsmDefaultsNotify(UINT64, UINT64);
UINT64 ClearLegacyTableCopy(UINT64, UINT64);
UINT64 CopyAcpiPointerToLegacyRegion(UINT64, UINT64);
UINT64 CallBoardReadyMember0(UINT64, UINT64);
UINT64 LaunchWindowsBootManager(UINT64, UINT64);
UINT64 CallBoardReadyMember1(UINT64, UINT64);
UINT64 PrepareLegacyBootOfCurrent(UINT64, UINT64);
UINT64 SignalConsoleInputReady(UINT64, UINT64);
UINT64 IncrementUpdateCount(UINT64, UINT64);
UINT64 CallBootModeMember0(UINT64, UINT64);
UINT64 ClearCmosFlag84(UINT64, UINT64);
UINT64 ReadAmdSetupOnHook(UINT64, UINT64);
UINT64 LoadAmdSetupOnCpuA(UINT64, UINT64);
UINT64 LoadAmdSetupOnCpuB(UINT64, UINT64);
UINT64 LoadAmdSetupOnCpuC(UINT64, UINT64);
UINT64 ShowHighResLogo(UINT64, UINT64);
UINT64 ResetOnBoardRequest(UINT64, UINT64);
UINT64 InstallSetupUtilityProtocol(UINT64, UINT64);
