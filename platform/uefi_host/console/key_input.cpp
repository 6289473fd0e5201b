// Simple Text Input and Input Ex over the scripted key queue.
#include "console_state.h"
#include "driver_runtime.h"
#include "host_firmware.h"

namespace host_console {

namespace {

// A partial key reports only shift and toggle state.
bool Partial(const HostKey &key) { return key.scanCode == 0 && key.unicodeChar == 0; }

// Partial keys reach only Input Ex readers that asked for them with
// SetState(EFI_KEY_STATE_EXPOSED).
bool Visible(const ConsoleState &state, const HostKey &key, bool extended) {
  return !Partial(key) || (extended && (state.toggleState & EFI_KEY_STATE_EXPOSED) != 0);
}

// The key as Input Ex reports it, both state words marked valid.
EFI_KEY_DATA KeyData(const ConsoleState &state, const HostKey &key) {
  EFI_KEY_DATA data{};
  data.Key.ScanCode = key.scanCode;
  data.Key.UnicodeChar = key.unicodeChar;
  data.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | key.shiftState;
  data.KeyState.KeyToggleState = static_cast<EFI_KEY_TOGGLE_STATE>(EFI_TOGGLE_STATE_VALID | state.toggleState |
                                                                   key.toggleState);
  return data;
}

// Takes the next key a reader of this kind may see, dropping hidden partial
// keys on the way; false when none is there or input is locked.
bool TakeKey(ConsoleState &state, bool extended, HostKey *key) {
  ConsumeLockedInput(state);
  if (state.locked) return false;
  while (!state.keys.empty()) {
    HostKey next = state.keys.front();
    state.keys.pop_front();
    if (!Visible(state, next, extended)) continue;
    *key = next;
    return true;
  }
  return false;
}

// True when a reader of this kind would get a key now.
bool KeyWaiting(ConsoleState &state, bool extended) {
  ConsumeLockedInput(state);
  if (state.locked) return false;
  for (const HostKey &key : state.keys)
    if (Visible(state, key, extended)) return true;
  return false;
}

// A registered notification matches on scan code and character, and on each
// state word only when that word carries its valid bit. One registered with
// everything 0 is for partial keys.
bool Matches(const EFI_KEY_DATA &registered, const EFI_KEY_DATA &pressed, bool partial) {
  const EFI_KEY_STATE &want = registered.KeyState;
  if (registered.Key.ScanCode == 0 && registered.Key.UnicodeChar == 0 && want.KeyShiftState == 0 &&
      want.KeyToggleState == 0)
    return partial;
  if (registered.Key.ScanCode != pressed.Key.ScanCode || registered.Key.UnicodeChar != pressed.Key.UnicodeChar)
    return false;
  if ((want.KeyShiftState & EFI_SHIFT_STATE_VALID) && want.KeyShiftState != pressed.KeyState.KeyShiftState)
    return false;
  if ((want.KeyToggleState & EFI_TOGGLE_STATE_VALID) && want.KeyToggleState != pressed.KeyState.KeyToggleState)
    return false;
  return true;
}

// Notify of the wait events: signals while a key is waiting. The context is
// non-null for the Input Ex event.
VOID EFIAPI WaitForKeyNotify(EFI_EVENT Event, VOID *Context) {
  ConsoleState *state = Current();
  if (state != nullptr && KeyWaiting(*state, Context != nullptr)) gBS->SignalEvent(Event);
}

// Counts the reset; flushes the queue only when the options ask for it.
void ResetInput(ConsoleState &state) {
  ++state.inputResets;
  if (state.options.resetFlushesKeys) state.keys.clear();
}

// The state behind `This`, or null when it is not our interface.
ConsoleState *OwnerIn(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) {
  ConsoleState *state = Current();
  return state != nullptr && This == &state->textIn ? state : nullptr;
}

// The state behind `This`, or null when it is not our interface.
ConsoleState *OwnerInEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This) {
  ConsoleState *state = Current();
  return state != nullptr && This == &state->textInEx ? state : nullptr;
}

// Resets the keyboard (see ResetInput).
EFI_STATUS EFIAPI InputReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN) {
  ConsoleState *state = OwnerIn(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  ResetInput(*state);
  return EFI_SUCCESS;
}

// The next key, without its shift state; EFI_NOT_READY when none waits.
// Each read costs a poll's virtual time.
EFI_STATUS EFIAPI InputReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  ConsoleState *state = OwnerIn(This);
  if (state == nullptr || Key == nullptr) return EFI_INVALID_PARAMETER;
  HostPollSpin();
  HostKey key;
  if (!TakeKey(*state, false, &key)) return EFI_NOT_READY;
  Key->ScanCode = key.scanCode;
  Key->UnicodeChar = key.unicodeChar;
  return EFI_SUCCESS;
}

// Resets the keyboard (see ResetInput).
EFI_STATUS EFIAPI InputResetEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN) {
  ConsoleState *state = OwnerInEx(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  ResetInput(*state);
  return EFI_SUCCESS;
}

// The next key with its shift and toggle state; EFI_NOT_READY when none.
EFI_STATUS EFIAPI InputReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData_) {
  ConsoleState *state = OwnerInEx(This);
  if (state == nullptr || KeyData_ == nullptr) return EFI_INVALID_PARAMETER;
  HostPollSpin();
  HostKey key;
  if (!TakeKey(*state, true, &key)) return EFI_NOT_READY;
  *KeyData_ = KeyData(*state, key);
  return EFI_SUCCESS;
}

// Sets the toggle state (Caps, Num, Scroll Lock, partial-key exposure); the
// word must carry EFI_TOGGLE_STATE_VALID.
EFI_STATUS EFIAPI InputSetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *KeyToggleState) {
  ConsoleState *state = OwnerInEx(This);
  if (state == nullptr || KeyToggleState == nullptr) return EFI_INVALID_PARAMETER;
  if ((*KeyToggleState & EFI_TOGGLE_STATE_VALID) == 0) return EFI_UNSUPPORTED;
  state->toggleState = static_cast<EFI_KEY_TOGGLE_STATE>(*KeyToggleState & ~EFI_TOGGLE_STATE_VALID);
  return EFI_SUCCESS;
}

// Registers a function for a key; the same key and function registered
// again get the handle they already have.
EFI_STATUS EFIAPI InputRegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData_,
                                         EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction, VOID **NotifyHandle) {
  ConsoleState *state = OwnerInEx(This);
  if (state == nullptr || KeyData_ == nullptr || KeyNotificationFunction == nullptr || NotifyHandle == nullptr)
    return EFI_INVALID_PARAMETER;
  for (size_t i = 0; i < state->notifies.size(); ++i) {
    const KeyNotify &n = state->notifies[i];
    if (n.live && n.function == KeyNotificationFunction &&
        n.key.Key.ScanCode == KeyData_->Key.ScanCode && n.key.Key.UnicodeChar == KeyData_->Key.UnicodeChar &&
        n.key.KeyState.KeyShiftState == KeyData_->KeyState.KeyShiftState &&
        n.key.KeyState.KeyToggleState == KeyData_->KeyState.KeyToggleState) {
      *NotifyHandle = reinterpret_cast<VOID *>(i + 1);
      return EFI_SUCCESS;
    }
  }
  state->notifies.push_back(KeyNotify{*KeyData_, KeyNotificationFunction, true});
  *NotifyHandle = reinterpret_cast<VOID *>(state->notifies.size());
  return EFI_SUCCESS;
}

// EFI_INVALID_PARAMETER for a handle that is not registered (any more).
EFI_STATUS EFIAPI InputUnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *NotificationHandle) {
  ConsoleState *state = OwnerInEx(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  uintptr_t index = reinterpret_cast<uintptr_t>(NotificationHandle);
  if (index == 0 || index > state->notifies.size() || !state->notifies[index - 1].live) return EFI_INVALID_PARAMETER;
  state->notifies[index - 1].live = false;
  return EFI_SUCCESS;
}

}  // namespace

// Fills both input interfaces and creates their wait events.
EFI_STATUS KeyInputSetUp(ConsoleState &state) {
  state.textIn = EFI_SIMPLE_TEXT_INPUT_PROTOCOL{InputReset, InputReadKeyStroke, nullptr};
  state.textInEx = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL{InputResetEx, InputReadKeyStrokeEx, nullptr, InputSetState,
                                                     InputRegisterKeyNotify, InputUnregisterKeyNotify};
  EFI_STATUS status = gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, nullptr, &state.textIn.WaitForKey);
  if (EFI_ERROR(status)) return status;
  status = gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, &state.textInEx,
                            &state.textInEx.WaitForKeyEx);
  if (EFI_ERROR(status)) {
    gBS->CloseEvent(state.textIn.WaitForKey);
    state.textIn.WaitForKey = nullptr;
  }
  return status;
}

}  // namespace host_console

using host_console::ConsoleState;
using host_console::Current;

void HostConsoleQueueKey(const HostKey &key) {
  ConsoleState *state = Current();
  if (state == nullptr) return;
  state->keys.push_back(key);
  EFI_KEY_DATA pressed = host_console::KeyData(*state, key);
  bool partial = host_console::Partial(key);
  // Index loop: a notification may register others while it runs.
  for (size_t i = 0; i < state->notifies.size(); ++i) {
    host_console::KeyNotify n = state->notifies[i];
    if (n.live && host_console::Matches(n.key, pressed, partial)) {
      EFI_KEY_DATA copy = pressed;
      n.function(&copy);
      state = Current();
      if (state == nullptr) return;
    }
  }
}

void HostConsoleQueueText(const char16_t *text) {
  for (; text != nullptr && *text != 0; ++text) {
    HostKey key;
    key.unicodeChar = *text;
    HostConsoleQueueKey(key);
  }
}

size_t HostConsolePendingKeys() { return Current() ? Current()->keys.size() : 0; }

uint32_t HostConsoleInputResetCount() { return Current() ? Current()->inputResets : 0; }
