// RunPostFlow: the hotkey wait within the boot timeout, the boot flows,
// setup, then BootNext and the leading active options of BootOrder.
#include <cstring>

#include "cpu_access.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "hooks.h"
#include "post_flow.h"
#include "post_flow_seams.h"
#include "post_hotkeys.h"
#include "post_input.h"
#include "screen_buffer.h"
#include "setup_engine.h"
#include "gui_setup_calls.h"
#include "startup.h"
#include "text_setup.h"
#include "boot_option.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/legacy_bios.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_out.h"

UINT8 gSetupRequested;
UINT32 gPendingBootFlow;
EFI_EVENT gBootTimeoutTimer;
UINT8 gStayInSetup;
UINT8 gPostTextEnabled = 1;

VOID ResetPostFlowState() {
  // A boot-flow message still shown goes with its timer.
  BootFlowMessageTimer(nullptr, nullptr);
  gSetupRequested = 0;
  gPendingBootFlow = 0;
  gStayInSetup = 0;
  gPostTextEnabled = 1;
  gHotkeyBootOption = ~0ULL;
  gBootMenuMessageShown = 0;
  gBootFlowStartPage = 0;
}

namespace {

constexpr UINT32 kBootTimeoutIndex = 2;
constexpr UINT32 kPasswordRecordIndex = 5;
constexpr UINT32 kLegacyDevOrderIndex = 8;
constexpr UINT64 kPasswordRecordMinimum = 81;
constexpr UINT16 kDefaultTimeoutSeconds = 10;
constexpr UINT16 kEndlessTimeout = 0xFFFF;
constexpr UINT64 kTickHundredNs = 1000000;  // 0.1 s
constexpr EFI_STRING_ID kNoOptionToBootString = 0x12;
constexpr UINT32 kSetupVariableSize = 454;
constexpr UINT32 kVariableAttributesAll = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                          EFI_VARIABLE_RUNTIME_ACCESS;

const EFI_GUID kGlobalVariableGuid = EFI_GLOBAL_VARIABLE_GUID;

VOID PollHotkeys() { CallHookWithArgs(HOOK_CHECK_POST_HOTKEY, PollPostHotkeys, nullptr, 0); }

VOID EFIAPI PollHotkeysOnTimer(EFI_EVENT, VOID *) { PollHotkeys(); }

// A fixed-size variable; a missing or differently sized one reads as 0s.
EFI_STATUS ReadFixedVariable(const CHAR16 *name, const EFI_GUID *guid, VOID *data, UINTN size) {
  UINTN read = size;
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(guid), nullptr, &read, data);
  if (EFI_ERROR(status) || read != size) {
    memset(data, 0, size);
    return EFI_ERROR(status) ? status : EFI_BAD_BUFFER_SIZE;
  }
  return EFI_SUCCESS;
}

UINT32 ReadBootFlow() { return ReadBootFlowVariable(u"BootFlow", &BOOT_FLOW_VARIABLE_GUID); }

VOID WriteBootFlowVariable(UINT32 flow) {
  EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootFlow"), const_cast<EFI_GUID *>(&BOOT_FLOW_VARIABLE_GUID),
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(flow), &flow);
  ReportEngineFailure("BootFlow write", status);
}

// The boot timeout in ticks of 0.1 s; *endless for a wait without a timer.
UINT64 BootTimeoutTicks(BOOLEAN *endless) {
  UINT64 size = 0;
  UINT8 *value = ReadSetupVariable(kBootTimeoutIndex, &size);
  UINT16 seconds = kDefaultTimeoutSeconds;
  if (value != nullptr && size >= sizeof(UINT16)) {
    memcpy(&seconds, value, sizeof(seconds));
  } else {
    ReportEngineFailure("boot timeout write",
                        WriteSetupVariable(kBootTimeoutIndex, &seconds, sizeof(seconds)));
  }
  if (value != nullptr) gBS->FreePool(value);
  *endless = seconds == kEndlessTimeout;
  if (*endless) return 0;
  return seconds >= 6553 ? 0xFFFE : static_cast<UINT64>(seconds) * 10;
}

// Step 6: a byte waiting in the keyboard controller at a removable boot
// gets one second of hotkey polling on a 0.1 s timer.
VOID KeyboardControllerPass() {
  if (gSetupRequested != 0 || ReadBootFlow() != BOOT_FLOW_BOOT_REMOVABLE || (IoRead8(0x64) & 1) == 0) return;
  EFI_EVENT timer = nullptr;
  if (EFI_ERROR(CreateTimerEvent(&timer, PollHotkeysOnTimer, nullptr, TimerPeriodic, kTickHundredNs, TPL_CALLBACK))) {
    timer = nullptr;
  }
  IoWrite8(0x80, IoRead8(0x64));
  gBS->Stall(1000000);
  PollHotkeys();
  if (timer != nullptr) CloseTimerEvent(&timer);
}

// Step 11: a pending flow goes into an empty "BootFlow"; FALSE when the
// flow must end here.
BOOLEAN ReconcileBootFlow() {
  if (gPendingBootFlow == 0 && gSetupRequested != 1) return TRUE;
  UINT32 stored = ReadBootFlow();
  if (stored == BOOT_FLOW_BOOT_REMOVABLE) {
    if (gPendingBootFlow == BOOT_FLOW_BOOT_REMOVABLE && gSetupRequested != 1) {
      gPendingBootFlow = 0;
      return TRUE;
    }
    return FALSE;
  }
  if (stored == 0) {
    WriteBootFlowVariable(gPendingBootFlow);
  } else {
    gPendingBootFlow = 0;
  }
  return TRUE;
}

// Step 13: the platform's failure check, when its protocols are there.
VOID PlatformFailureCheck() {
  POST_FAILURE_STATUS_PROTOCOL *failure = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&POST_FAILURE_STATUS_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&failure))) ||
      failure == nullptr) {
    return;
  }
  UINT8 setup[kSetupVariableSize] = {};
  if (ReadBootFlow() == BOOT_FLOW_BOOT_REMOVABLE) {
    UINTN size = sizeof(setup);
    EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(u"Setup"), const_cast<EFI_GUID *>(&SETUP_VARIABLE_GUID),
                                         nullptr, &size, setup);
    if (EFI_ERROR(status)) memset(setup, 0, sizeof(setup));
    if (!EFI_ERROR(status) && setup[4] != 0 && setup[5] != 2 && failure->Notify != nullptr) failure->Notify();
    failure->Status[1] = 0;
  } else if (failure->Notify != nullptr) {
    failure->Notify();
  }
  POST_FAILURE_PROMPT_PROTOCOL *prompt = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&POST_FAILURE_PROMPT_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&prompt))) ||
      prompt == nullptr || prompt->Check == nullptr || EFI_ERROR(prompt->Check(failure))) {
    return;
  }
  if (failure->Status[1] != 1 && failure->Status[2] != 1 && !(setup[365] == 1 && setup[364] == 11)) return;
  ClearGopScreen();
  ClearBgrtDisplayedStatus();
  UINT8 answer = 0;
  EFI_STATUS asked = failure->AskEnterSetup != nullptr ? failure->AskEnterSetup(&answer) : EFI_UNSUPPORTED;
  if (asked == POST_FAILURE_ENTER_SETUP_STATUS || answer == 1) {
    gSetupRequested = 1;
    gPendingBootFlow = 0;
    WriteBootFlowVariable(0);
  }
  UINT8 flag[2] = {};
  if (!EFI_ERROR(ReadFixedVariable(u"CMOSfailflag", &CMOS_FAIL_FLAG_VARIABLE_GUID, flag, sizeof(flag))) &&
      flag[1] == 1) {
    flag[1] = 0;
    ReportEngineFailure("CMOSfailflag write",
                        gRT->SetVariable(const_cast<CHAR16 *>(u"CMOSfailflag"),
                                         const_cast<EFI_GUID *>(&CMOS_FAIL_FLAG_VARIABLE_GUID), kVariableAttributesAll,
                                         sizeof(flag), flag));
  }
}

// A stored order variable in a new pool buffer; null when missing.
UINT16 *ReadBootOrder(UINTN *count) {
  UINTN size = 0;
  VOID *data = ReadVariableAllocated(u"BootOrder", &kGlobalVariableGuid, nullptr, &size);
  *count = data != nullptr ? size / sizeof(UINT16) : 0;
  return static_cast<UINT16 *>(data);
}

BOOLEAN IsActiveOption(UINT16 number) {
  const BOOT_OPTION *option = FindBootOption(number);
  return option != nullptr && (option->Attributes & LOAD_OPTION_ACTIVE) != 0;
}

// An application option (such as a boot manager's menu) is not part of the
// normal boot sequence: it is passed over and the run goes on after it.
BOOLEAN IsApplicationOption(const BOOT_OPTION *option) {
  return (option->Attributes & LOAD_OPTION_CATEGORY) == LOAD_OPTION_CATEGORY_APP;
}

// A legacy option whose group record is missing, damaged or disabled is
// not tried.
BOOLEAN LegacyGroupBootable(const BOOT_OPTION *option) {
  const EFI_DEVICE_PATH_PROTOCOL *path = option->DevicePath;
  if (path == nullptr || path->Type != BBS_DEVICE_PATH || path->SubType != BBS_BBS_DP) return TRUE;
  if (gVariableCache == nullptr || gVariableCacheEntries <= kLegacyDevOrderIndex) return FALSE;
  const VARIABLE_CACHE_ENTRY &order = gVariableCache[kLegacyDevOrderIndex];
  UINT64 at = option->LegacyRecordOffset;
  // Type (4), length (2) and the first device index (2) must lie inside.
  if (order.Buffer == nullptr || at > order.Size || order.Size - at < 8) return FALSE;
  UINT16 length = 0;
  UINT16 first = 0;
  memcpy(&length, order.Buffer + at + 4, sizeof(length));
  memcpy(&first, order.Buffer + at + 6, sizeof(first));
  return length != 0 && length < order.Size && (first >> 8) == 0;
}

// Launches BootNext when there is one; FALSE when the flow must return.
BOOLEAN BootNextOption() {
  UINT16 number = 0;
  UINTN size = sizeof(number);
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(u"BootNext"), const_cast<EFI_GUID *>(&kGlobalVariableGuid),
                                       nullptr, &size, &number);
  if (EFI_ERROR(status) || size != sizeof(number)) return TRUE;
  // A removable boot ends the flow before any option is tried; BootNext
  // then stays for the boot that will try it.
  if (gPendingBootFlow == BOOT_FLOW_BOOT_REMOVABLE) return FALSE;
  // Deleted before the launch, so a BootNext that fails is tried once.
  ReportEngineFailure("BootNext delete",
                      gRT->SetVariable(const_cast<CHAR16 *>(u"BootNext"), const_cast<EFI_GUID *>(&kGlobalVariableGuid),
                                       kVariableAttributesAll, 0, nullptr));
  (void)LaunchBootOptionByNumber(number, nullptr, 0);
  return TRUE;
}

// FALSE when no key can come: a wait then would never end.
BOOLEAN WaitForAnyKey() {
  if (gST->ConIn == nullptr || gST->ConIn->WaitForKey == nullptr) return FALSE;
  UINTN index = 0;
  EFI_EVENT key = gST->ConIn->WaitForKey;
  return !EFI_ERROR(gBS->WaitForEvent(1, &key, &index));
}

// After a round of boot attempts that failed while the flow waits for the
// user: "No option to boot to." and a key. FALSE when no key can come, so
// the flow gives up instead of trying the same boots again for ever.
BOOLEAN WaitForKeyBeforeRetry() {
  PrintProgramStringOnConsole(kNoOptionToBootString);
  if (!WaitForAnyKey()) return FALSE;
  PollHotkeys();
  return TRUE;
}

}  // namespace

VOID FinishPostFlow() {
  gPendingBootFlow = 0;
  if (gPostFlowDepth > 0) gPostFlowDepth--;
  WriteBootFlowVariable(0);
}

VOID EFIAPI SetFlagOnTimeout(EFI_EVENT, VOID *context) {
  if (context != nullptr) *static_cast<volatile UINT8 *>(context) = 1;
}

EFI_STATUS RunPostFlow() {
  EFI_STATUS result = EFI_UNSUPPORTED;
  UINT8 enterSetup = 0;
  gPostFlowDepth++;
  BOOLEAN nested = gPostFlowDepth > 1;
  // Read through memory on every pass: timer notifications set these.
  volatile UINT8 waitDone = 0;
  volatile UINT8 *setupRequested = &gSetupRequested;
  volatile UINT32 *pendingFlow = &gPendingBootFlow;

  if (nested) {
    enterSetup = 1;
  } else {
    UINT8 update = 0;
    (void)ReadFixedVariable(u"EnterQelUpdate", &ENTER_UPDATE_VARIABLE_GUID, &update, sizeof(update));
    if (update == 1) gPendingBootFlow = BOOT_FLOW_UPDATE_FORM;
    CallHook(HOOK_HANDSHAKE_START, nullptr);
    if (gSignOnConsoleControl == nullptr) InitPostScreen();
    if (gVariableCache == nullptr) ReportEngineFailure("variable cache load", LoadVariableCache(&gVariableCache, nullptr));
    CloseTimerEvent(&gPostKeyPollTimer);
    KeyboardControllerPass();
    EFI_TPL old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    (void)old;
    gBS->RestoreTPL(TPL_APPLICATION);
    ReportEngineFailure("boot option enumeration", EnumerateLoadOptions());
    InitSetupLanguage();
    UpdateTitleStringsAllLanguages();
    gPostState = 3;

    BOOLEAN endless = FALSE;
    UINT64 ticks = BootTimeoutTicks(&endless);
    if (!endless && ticks == 0) waitDone = 1;
    PollHotkeys();
    if (!ReconcileBootFlow()) {
      FinishPostFlow();
      return EFI_UNSUPPORTED;
    }
    UINT8 cmosFail[2] = {};
    (void)ReadFixedVariable(u"CMOSfailflag", &CMOS_FAIL_FLAG_VARIABLE_GUID, cmosFail, sizeof(cmosFail));
    ReportEngineFailure("post flow started event", SignalProtocolEvent(&POST_FLOW_STARTED_EVENT_GUID));
    PlatformFailureCheck();

    BOOLEAN armTimer = !endless;
    result = ApplyBootFlow();
    if (result == EFI_UNSUPPORTED) {
      gStayInSetup = 1;
      armTimer = FALSE;
    } else if (result == EFI_NOT_STARTED) {
      waitDone = 1;
    }
    if (gPendingBootFlow == BOOT_FLOW_BOOT_REMOVABLE) {
      if (gPasswordAccessLevel == 0 && (GetInstalledPasswords() & 1) != 0) {
        FinishPostFlow();
        return EFI_UNSUPPORTED;
      }
    } else {
      gPendingBootFlow = 0;
    }
    EFI_EVENT &timeout = gBootTimeoutTimer;
    timeout = nullptr;
    if (armTimer && waitDone == 0) {
      EFI_STATUS status = CreateTimerEvent(&timeout, SetFlagOnTimeout, const_cast<UINT8 *>(&waitDone), TimerRelative,
                                           ticks * kTickHundredNs, TPL_CALLBACK);
      if (EFI_ERROR(status)) {
        // Without its timer the wait would never end: boot without one.
        ReportEngineFailure("boot timeout timer", status);
        timeout = nullptr;
        waitDone = 1;
      }
    }
    ReportEngineFailure("key wait started event", SignalProtocolEvent(&POST_KEY_WAIT_STARTED_EVENT_GUID));
    while (waitDone == 0) {
      if (*setupRequested == 0 && *pendingFlow == 0) {
        PollHotkeys();
        CallHook(HOOK_POST_WAIT_IDLE, nullptr);
      } else {
        waitDone = 1;
      }
    }
    ReportEngineFailure("key wait ended event", SignalProtocolEvent(&POST_KEY_WAIT_ENDED_EVENT_GUID));
    CloseTimerEvent(&timeout);
    if (gStayInSetup == 0 && gPendingBootFlow != 0) {
      WriteBootFlowVariable(gPendingBootFlow);
      (void)ApplyBootFlow();
    }
    enterSetup = gSetupRequested;
  }

  for (;;) {
    // Step 21: setup, unless only the user may be in.
    if (gPasswordAccessLevel == 1) enterSetup = 0;
    gSetupRequested = enterSetup;
    if (enterSetup == 1) {
      gPostTextEnabled = 0;
      gSetupActive = TRUE;
      gPostState = gPostState == 6 ? 6 : 4;
      if (gST->ConIn != nullptr) (void)gST->ConIn->Reset(gST->ConIn, FALSE);
      result = GuiSetup().RunGraphicalSetup();
      ReportEngineFailure("setup exited event", SignalProtocolEvent(&SETUP_EXITED_EVENT_GUID));
      gSetupActive = FALSE;
      gPostTextEnabled = 1;
    }
    if (gPostFlowDepth != 1) {
      gPostFlowDepth--;
      return result;
    }
    if (gStayInSetup == 1) {
      enterSetup = 1;
      continue;
    }
    if (gVariableCache == nullptr || gVariableCacheEntries <= kPasswordRecordIndex ||
        gVariableCache[kPasswordRecordIndex].Size < kPasswordRecordMinimum) {
      (void)ExitSetupEngine(InitSetupData());
    }
    gPostState = 7;
    CallHook(HOOK_BEFORE_DEFAULT_BOOT, nullptr);
    if (!BootNextOption()) {
      FinishPostFlow();
      return result;
    }

    UINTN count = 0;
    UINT16 *order = ReadBootOrder(&count);
    UINTN leading = 0;
    while (leading < count && IsActiveOption(order[leading])) leading++;
    enterSetup = 2;  // 2: no decision yet
    if (leading == 0) {
      result = ApplyBootFlowAfterTimeout();
      while (result == EFI_NOT_STARTED) {
        if (!WaitForKeyBeforeRetry()) {
          result = EFI_UNSUPPORTED;
          break;
        }
        if (gSetupRequested == 1) {
          enterSetup = 1;
          break;
        }
        result = ApplyBootFlowAfterTimeout();
        gPendingBootFlow = 0;
      }
    } else {
      BOOLEAN firstReturned = FALSE;
      for (UINTN j = 0; j < leading && enterSetup == 2;) {
        const BOOT_OPTION *option = FindBootOption(order[j]);
        if (option != nullptr && (option->Attributes & LOAD_OPTION_ACTIVE) != 0 && !IsApplicationOption(option) &&
            LegacyGroupBootable(option)) {
          result = LaunchBootOptionByNumber(order[j], order + j, leading - j);
          if (!firstReturned) {
            firstReturned = TRUE;
            ReportEngineFailure("first boot attempt event",
                                SignalProtocolEvent(&FIRST_BOOT_ATTEMPT_RETURNED_EVENT_GUID));
            if (gPendingBootFlow == BOOT_FLOW_BOOT_REMOVABLE) {
              if (order != nullptr) gBS->FreePool(order);
              FinishPostFlow();
              return result;
            }
          }
        }
        if (j + 1 < leading) {
          j++;
          continue;
        }
        result = ApplyBootFlowAfterTimeout();
        if (result != EFI_NOT_STARTED) break;
        PollHotkeys();
        if (gSetupRequested == 1) {
          enterSetup = 1;
          break;
        }
        // The same boots are tried again only once a key asks for it.
        if (!WaitForKeyBeforeRetry()) {
          result = EFI_UNSUPPORTED;
          break;
        }
        if (gSetupRequested == 1) {
          enterSetup = 1;
          break;
        }
        j = 0;
      }
    }
    if (order != nullptr) gBS->FreePool(order);
    if (enterSetup == 1) continue;
    // Step 30: nothing booted.
    if (gPasswordAccessLevel != 1) {
      enterSetup = 1;
      continue;
    }
    if (!EFI_ERROR(LocateLegacyBios()) && gLegacyBios != nullptr) {
      (void)gLegacyBios->LegacyBoot(gLegacyBios, nullptr, 0, nullptr);
    }
    enterSetup = gSetupRequested;
  }
}
