// Simple Pointer over scripted motion and buttons.
#include "console_state.h"
#include "driver_runtime.h"
#include "host_firmware.h"

namespace host_console {

namespace {

// The state behind `This`, or null when it is not our interface.
ConsoleState *Owner(EFI_SIMPLE_POINTER_PROTOCOL *This) {
  ConsoleState *state = Current();
  return state != nullptr && This == &state->pointer ? state : nullptr;
}

// Drops pending motion and releases both buttons.
EFI_STATUS EFIAPI PointerReset(EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN) {
  ConsoleState *state = Owner(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  state->moveX = state->moveY = state->moveZ = 0;
  state->leftButton = state->rightButton = false;
  state->leftPressUnread = state->rightPressUnread = false;
  state->pointerChanged = false;
  return EFI_SUCCESS;
}

// The motion since the last call and the buttons now (a press let go since
// the last read reads as held once, then as let go, so a quick click
// between two reads is not lost); EFI_NOT_READY when nothing changed in
// between. Each read costs a poll's virtual time.
EFI_STATUS EFIAPI PointerGetState(EFI_SIMPLE_POINTER_PROTOCOL *This, EFI_SIMPLE_POINTER_STATE *State) {
  ConsoleState *state = Owner(This);
  if (state == nullptr || State == nullptr) return EFI_INVALID_PARAMETER;
  HostPollSpin();
  if (!state->pointerChanged) return EFI_NOT_READY;
  State->RelativeMovementX = state->moveX;
  State->RelativeMovementY = state->moveY;
  State->RelativeMovementZ = state->moveZ;
  State->LeftButton = state->leftButton || state->leftPressUnread ? TRUE : FALSE;
  State->RightButton = state->rightButton || state->rightPressUnread ? TRUE : FALSE;
  state->moveX = state->moveY = state->moveZ = 0;
  // A click read as held leaves its release to be read next.
  state->pointerChanged = (state->leftPressUnread && !state->leftButton) ||
                          (state->rightPressUnread && !state->rightButton);
  state->leftPressUnread = state->rightPressUnread = false;
  return EFI_SUCCESS;
}

// Notify of WaitForInput: signals while a change waits to be read.
VOID EFIAPI WaitForInputNotify(EFI_EVENT Event, VOID *) {
  ConsoleState *state = Current();
  if (state != nullptr && state->pointerChanged) gBS->SignalEvent(Event);
}

// Adds without overflow: motion saturates at the INT32 limits.
int32_t Saturate(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

// Fills the interface and creates its WaitForInput event; both buttons exist.
EFI_STATUS PointerSetUp(ConsoleState &state) {
  state.pointerMode = EFI_SIMPLE_POINTER_MODE{state.options.pointerResolution, state.options.pointerResolution, 0,
                                              TRUE, TRUE};
  state.pointer = EFI_SIMPLE_POINTER_PROTOCOL{PointerReset, PointerGetState, nullptr, &state.pointerMode};
  return gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForInputNotify, nullptr, &state.pointer.WaitForInput);
}

}  // namespace host_console

void HostPointerMove(int32_t dx, int32_t dy, int32_t dz) {
  host_console::ConsoleState *state = host_console::Current();
  if (state == nullptr) return;
  state->moveX = host_console::Saturate(int64_t(state->moveX) + dx);
  state->moveY = host_console::Saturate(int64_t(state->moveY) + dy);
  state->moveZ = host_console::Saturate(int64_t(state->moveZ) + dz);
  state->pointerChanged = true;
}

void HostPointerSetButtons(bool left, bool right) {
  host_console::ConsoleState *state = host_console::Current();
  if (state == nullptr || (state->leftButton == left && state->rightButton == right)) return;
  if (left && !state->leftButton) state->leftPressUnread = true;
  if (right && !state->rightButton) state->rightPressUnread = true;
  state->leftButton = left;
  state->rightButton = right;
  state->pointerChanged = true;
}
