// Console Control: the text/graphics screen switch and the console-input
// lock.
#include "console_state.h"

#include "uefi/protocols/simple_text_in.h"

namespace host_console {

namespace {

// Longest password LockStdIn takes, in characters.
constexpr size_t kMaxPasswordLength = 80;

// The state behind `This`, or null when it is not our interface.
ConsoleState *Owner(EFI_CONSOLE_CONTROL_PROTOCOL *This) {
  ConsoleState *state = Current();
  return state != nullptr && This == &state->control ? state : nullptr;
}

// Reports the screen mode, that a graphics device exists, and the lock.
EFI_STATUS EFIAPI ControlGetMode(EFI_CONSOLE_CONTROL_PROTOCOL *This, EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode,
                                 BOOLEAN *GopUgaExists, BOOLEAN *StdInLocked) {
  ConsoleState *state = Owner(This);
  if (state == nullptr || Mode == nullptr) return EFI_INVALID_PARAMETER;
  *Mode = state->screenMode;
  if (GopUgaExists != nullptr) *GopUgaExists = TRUE;
  if (StdInLocked != nullptr) *StdInLocked = state->locked ? TRUE : FALSE;
  return EFI_SUCCESS;
}

// Records the screen mode; EFI_INVALID_PARAMETER for an unknown one.
EFI_STATUS EFIAPI ControlSetMode(EFI_CONSOLE_CONTROL_PROTOCOL *This, EFI_CONSOLE_CONTROL_SCREEN_MODE Mode) {
  ConsoleState *state = Owner(This);
  if (state == nullptr || Mode >= EfiConsoleControlScreenMaxValue) return EFI_INVALID_PARAMETER;
  state->screenMode = Mode;
  return EFI_SUCCESS;
}

// Locks input behind the password; the password is copied, never kept by
// reference.
EFI_STATUS EFIAPI ControlLockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL *This, CHAR16 *Password) {
  ConsoleState *state = Owner(This);
  if (state == nullptr || Password == nullptr) return EFI_INVALID_PARAMETER;
  size_t length = 0;
  while (Password[length] != 0)
    if (++length > kMaxPasswordLength) return EFI_INVALID_PARAMETER;
  state->password.assign(Password, Password + length);
  state->typed.clear();
  state->locked = true;
  return EFI_SUCCESS;
}

}  // namespace

// While locked, every queued key is taken as password input: Enter checks
// it (a match unlocks, a miss starts over), backspace removes a character.
void ConsumeLockedInput(ConsoleState &state) {
  while (state.locked && !state.keys.empty()) {
    HostKey key = state.keys.front();
    state.keys.pop_front();
    if (key.unicodeChar == CHAR_CARRIAGE_RETURN) {
      state.locked = state.typed != state.password;
      state.typed.assign(state.typed.size(), 0);
      state.typed.clear();
    } else if (key.unicodeChar == CHAR_BACKSPACE) {
      if (!state.typed.empty()) state.typed.pop_back();
    } else if (key.unicodeChar != 0) {
      state.typed.push_back(key.unicodeChar);
    }
  }
  if (!state.locked && !state.password.empty()) {
    state.password.assign(state.password.size(), 0);
    state.password.clear();
  }
}

// Fills the interface; the screen starts in text mode, input unlocked.
void ConsoleControlSetUp(ConsoleState &state) {
  state.control = EFI_CONSOLE_CONTROL_PROTOCOL{ControlGetMode, ControlSetMode, ControlLockStdIn};
  state.screenMode = EfiConsoleControlScreenText;
}

}  // namespace host_console

EFI_CONSOLE_CONTROL_SCREEN_MODE HostConsoleScreenMode() {
  return host_console::Current() ? host_console::Current()->screenMode : EfiConsoleControlScreenText;
}

bool HostConsoleStdInLocked() { return host_console::Current() && host_console::Current()->locked; }
