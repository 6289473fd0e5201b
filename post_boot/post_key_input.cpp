// Timer creation for subsystem 2, and the key reader with a short wait that
// the text-mode input object and the post-time boxes use.
#include "driver_runtime.h"
#include "engine_utility.h"
#include "post_input.h"

// 50 ms in 100 ns units.
constexpr UINT64 kKeyWait = 500000;

EFI_STATUS CreateTimerEvent(EFI_EVENT *event, EFI_EVENT_NOTIFY notify, VOID *context, EFI_TIMER_DELAY type,
                            UINT64 period, EFI_TPL tpl) {
  UINT32 kind = EVT_TIMER | (notify != nullptr ? EVT_NOTIFY_SIGNAL : 0);
  EFI_STATUS status = gBS->CreateEvent(kind, tpl, notify, context, event);
  if (EFI_ERROR(status)) {
    return status;
  }
  status = gBS->SetTimer(*event, type, period);
  if (EFI_ERROR(status)) {
    CloseTimerEvent(event);
  }
  return status;
}

BOOLEAN IsEmptyPartialKey(const KEY_DATA_RECORD *key) {
  return (key->ToggleState & KEY_TOGGLE_PARTIAL) != 0 && key->ScanCode == 0 && key->UnicodeChar == 0;
}

VOID DrainKeys(KEY_DATA_INPUT_PROTOCOL *input) {
  KEY_DATA_RECORD scratch;
  // Bounded, so a device that never runs dry cannot hold the caller.
  for (UINTN i = 0; i < 256; i++) {
    if (EFI_ERROR(input->ReadKey(input, &scratch)) || IsEmptyPartialKey(&scratch)) {
      return;
    }
  }
}

// The board's key protocol on the console-in handle.
static EFI_STATUS OpenKeyInput(KEY_DATA_INPUT_PROTOCOL **input) {
  if (gST == nullptr || gST->ConsoleInHandle == nullptr) {
    return EFI_NOT_READY;
  }
  return gBS->HandleProtocol(gST->ConsoleInHandle, &KEY_DATA_INPUT_PROTOCOL_GUID, reinterpret_cast<VOID **>(input));
}

EFI_STATUS ReadKeyWithTimeout(KEY_DATA_RECORD *key) {
  KEY_DATA_INPUT_PROTOCOL *input = nullptr;
  EFI_STATUS status = OpenKeyInput(&input);
  if (EFI_ERROR(status)) {
    return status;
  }
  EFI_EVENT timer = nullptr;
  status = CreateTimerEvent(&timer, nullptr, nullptr, TimerRelative, kKeyWait, TPL_CALLBACK);
  if (EFI_ERROR(status)) {
    return status;
  }
  EFI_EVENT events[2] = {input->WaitForKey, timer};
  UINTN index = 0;
  status = gBS->WaitForEvent(2, events, &index);
  CloseTimerEvent(&timer);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (index == 1) {
    return EFI_NOT_READY;
  }
  status = input->ReadKey(input, key);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (IsEmptyPartialKey(key)) {
    return EFI_NOT_READY;
  }
  DrainKeys(input);
  return EFI_SUCCESS;
}
