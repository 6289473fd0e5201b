// The board's key-data keyboard and pointer on the host firmware. The key
// protocol passes the console's extended key reads on as the board's
// 20-byte records; the pointer keeps an absolute position inside the screen
// rectangle it was given, moved by the host pointer's relative motion.
#include "board_input.h"

#include <deque>
#include <memory>

#include "driver_runtime.h"
#include "host_firmware.h"
#include "uefi/protocols/simple_pointer.h"
#include "uefi/protocols/simple_text_in_ex.h"

namespace {

// Gives the board's programs a keyboard and a pointer built on the host console's own input
// protocols. BoardInputInstall finds the host protocols, fills both tables and publishes them;
// after that the protocol functions work on the single state object in gInput. Keys come from a
// local queue first and then from the console. For the pointer, BeforeRead takes in the host's
// motion and buttons, and GetPosition and GetButtons return what it stored, so a caller needs
// BeforeRead first to see fresh values.
struct BoardInput {
  KEY_DATA_INPUT_PROTOCOL keys{};
  std::deque<KEY_DATA_RECORD> queuedKeys;  // delivered first
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *textInEx = nullptr;
  EFI_HANDLE keyHandle = nullptr;

  BOARD_POINTER_PROTOCOL pointer{};
  EFI_HANDLE pointerHandle = nullptr;
  EFI_SIMPLE_POINTER_PROTOCOL *hostPointer = nullptr;
  // The position runs from left to left + width - 1, and likewise downwards; these defaults hold
  // until SetScreen is called.
  INT32 left = 0, top = 0, width = 1024, height = 768;
  INT32 x = 0, y = 0;
  // Holds one code rather than a mask of several buttons.
  UINT32 buttons = BOARD_POINTER_BUTTON_NONE;
  bool middle = false;  // the host pointer has no middle button
  // Remembered because the host reports a state only when something changed, while a held button
  // must still show in later reads.
  bool hostLeft = false, hostRight = false;
  BoardPointerCalls calls{};
};

std::unique_ptr<BoardInput> gInput;
// Separate from gInput, because BoardInputUninstall frees the input while the stop callback stays
// registered; a second install in the same run must not register it again.
bool gTeardownRegistered = false;

// Queued keys are handed out one per call, oldest first. Once the queue is empty the console is
// asked, and its error, such as EFI_NOT_READY when no key waits, is passed on unchanged.
EFI_STATUS EFIAPI ReadKey(KEY_DATA_INPUT_PROTOCOL *, KEY_DATA_RECORD *key) {
  if (gInput == nullptr || key == nullptr) return EFI_INVALID_PARAMETER;
  if (!gInput->queuedKeys.empty()) {
    *key = gInput->queuedKeys.front();
    gInput->queuedKeys.pop_front();
    return EFI_SUCCESS;
  }
  EFI_KEY_DATA data{};
  EFI_STATUS status = gInput->textInEx->ReadKeyStrokeEx(gInput->textInEx, &data);
  if (EFI_ERROR(status)) return status;
  *key = KeyDataRecordOf(data);
  return EFI_SUCCESS;
}

// Takes the host pointer's motion since the last read into the position.
// Held buttons keep their state between reads; a wheel step is reported
// by one read only.
void ReadHostPointer() {
  EFI_SIMPLE_POINTER_STATE state{};
  // No host pointer, or an error such as no change since the last read, leaves the position and
  // the remembered buttons as they were.
  bool changed = gInput->hostPointer != nullptr &&
                 !EFI_ERROR(gInput->hostPointer->GetState(gInput->hostPointer, &state));
  INT32 wheel = 0;
  if (changed) {
    // Keeps a value inside the half-open range: with low 0 and size 1024, 1030 becomes 1023 and -5
    // becomes 0.
    auto clamp = [](INT32 value, INT32 low, INT32 size) {
      if (value < low) return low;
      if (value >= low + size) return low + size - 1;
      return value;
    };
    gInput->x = clamp(gInput->x + state.RelativeMovementX, gInput->left, gInput->width);
    gInput->y = clamp(gInput->y + state.RelativeMovementY, gInput->top, gInput->height);
    gInput->hostLeft = state.LeftButton != FALSE;
    gInput->hostRight = state.RightButton != FALSE;
    wheel = state.RelativeMovementZ;
  }
  // Only one code fits, so the order decides: left, right, middle, then the wheel. A wheel step
  // taken while a button is held is therefore not reported.
  gInput->buttons = gInput->hostLeft    ? BOARD_POINTER_BUTTON_LEFT
                    : gInput->hostRight ? BOARD_POINTER_BUTTON_RIGHT
                    : gInput->middle    ? BOARD_POINTER_BUTTON_MIDDLE
                    : wheel > 0         ? BOARD_POINTER_WHEEL_UP
                    : wheel < 0         ? BOARD_POINTER_WHEEL_DOWN
                                        : BOARD_POINTER_BUTTON_NONE;
}

EFI_STATUS EFIAPI BeforeRead(BOARD_POINTER_PROTOCOL *) {
  gInput->calls.beforeRead++;
  ReadHostPointer();
  return EFI_SUCCESS;
}
// A call with an empty size is counted but keeps the old rectangle, since the clamp needs a size
// of at least 1. A good call moves the pointer to the middle: left 100 and width 800 give x 500.
EFI_STATUS EFIAPI SetScreen(BOARD_POINTER_PROTOCOL *, INT32 left, INT32 top, INT32 width, INT32 height) {
  gInput->calls.setScreen++;
  if (width <= 0 || height <= 0) return EFI_INVALID_PARAMETER;
  gInput->left = left;
  gInput->top = top;
  gInput->width = width;
  gInput->height = height;
  gInput->x = left + width / 2;
  gInput->y = top + height / 2;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI AfterBoot(BOARD_POINTER_PROTOCOL *) { gInput->calls.afterBoot++; return EFI_SUCCESS; }
EFI_STATUS EFIAPI BeforeLaunch(BOARD_POINTER_PROTOCOL *) { gInput->calls.beforeLaunch++; return EFI_SUCCESS; }
// Fills the reserved slots, so a call through one gets an error instead of jumping through a null
// pointer.
EFI_STATUS EFIAPI Unused(BOARD_POINTER_PROTOCOL *) { return EFI_UNSUPPORTED; }
// Returns the stored position without asking the host. z is 0 because wheel steps are reported as
// button codes.
EFI_STATUS EFIAPI GetPosition(BOARD_POINTER_PROTOCOL *, INT32 *x, INT32 *y, INT32 *z) {
  gInput->calls.position++;
  if (x == nullptr || y == nullptr) return EFI_INVALID_PARAMETER;
  *x = gInput->x;
  *y = gInput->y;
  if (z != nullptr) *z = 0;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetMode(BOARD_POINTER_PROTOCOL *, UINT32) { gInput->calls.mode++; return EFI_SUCCESS; }
EFI_STATUS EFIAPI GetButtons(BOARD_POINTER_PROTOCOL *, UINT32 *state) {
  gInput->calls.buttons++;
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  *state = gInput->buttons;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI End(BOARD_POINTER_PROTOCOL *) { gInput->calls.end++; return EFI_SUCCESS; }
EFI_STATUS EFIAPI SetProgress(BOARD_POINTER_PROTOCOL *, UINT32) { gInput->calls.progress++; return EFI_SUCCESS; }
BOOLEAN EFIAPI IsBusy() { gInput->calls.busy++; return FALSE; }
EFI_STATUS EFIAPI Service() { gInput->calls.loop++; return EFI_SUCCESS; }

// Clears the flag as well, so an install after the next firmware start registers the callback
// again.
void Teardown() {
  gInput.reset();
  gTeardownRegistered = false;
}

}  // namespace

EFI_STATUS BoardInputInstall() {
  if (!HostFirmwareRunning() || gST == nullptr || gST->ConsoleInHandle == nullptr) return EFI_NOT_STARTED;
  if (gInput != nullptr) return EFI_ALREADY_STARTED;
  auto input = std::make_unique<BoardInput>();
  // Extended text input is required; a failure here returns before any global state has changed.
  EFI_STATUS status = gBS->HandleProtocol(gST->ConsoleInHandle, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID,
                                          reinterpret_cast<void **>(&input->textInEx));
  if (EFI_ERROR(status)) return status;
  input->keys.ReadKey = ReadKey;
  input->keys.WaitForKey = input->textInEx->WaitForKeyEx;
  input->keyHandle = gST->ConsoleInHandle;
  // The pointer is optional underneath: without a host pointer it stays put.
  if (EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &EFI_SIMPLE_POINTER_PROTOCOL_GUID,
                                    reinterpret_cast<void **>(&input->hostPointer)))) {
    input->hostPointer = nullptr;
  }
  BOARD_POINTER_PROTOCOL &p = input->pointer;
  p.Revision = 1;
  p.BeforeRead = BeforeRead;
  p.SetScreen = SetScreen;
  p.AfterBoot = AfterBoot;
  p.BeforeLaunch = BeforeLaunch;
  p.Reserved40 = p.Reserved56 = p.Reserved80 = p.Reserved88 = p.Reserved104 = p.Reserved112 = p.Reserved120 =
      p.Reserved136 = p.Reserved144 = Unused;
  p.GetPosition = GetPosition;
  p.SetMode = SetMode;
  p.GetButtons = GetButtons;
  p.End = End;
  p.SetProgress = SetProgress;
  p.IsBusy = IsBusy;
  p.Service = Service;
  // Left and top are 0 at this point, so this is the middle of the default screen: 512, 384.
  input->x = input->width / 2;
  input->y = input->height / 2;
  // Must come before the installs, because the protocol functions read gInput and may be called
  // once published. Moving the unique_ptr leaves the object in place, so the tables keep their
  // addresses.
  gInput = std::move(input);
  status = gBS->InstallProtocolInterface(&gInput->keyHandle, &KEY_DATA_INPUT_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                         &gInput->keys);
  if (!EFI_ERROR(status)) {
    status = gBS->InstallProtocolInterface(&gInput->pointerHandle, &BOARD_POINTER_PROTOCOL_GUID,
                                           EFI_NATIVE_INTERFACE, &gInput->pointer);
    if (EFI_ERROR(status)) {
      // Takes the keyboard back out, so a failed install does not leave half of the input
      // published when gInput is freed below.
      gBS->UninstallProtocolInterface(gInput->keyHandle, &KEY_DATA_INPUT_PROTOCOL_GUID, &gInput->keys);
    }
  }
  if (EFI_ERROR(status)) {
    gInput.reset();
    return status;
  }
  if (!gTeardownRegistered) {
    HostAtStop(Teardown);
    gTeardownRegistered = true;
  }
  return EFI_SUCCESS;
}

// Tries both uninstalls even when the first fails, and returns the first error.
EFI_STATUS BoardInputUninstall() {
  if (gInput == nullptr) return EFI_NOT_STARTED;
  EFI_STATUS status = gBS->UninstallProtocolInterface(gInput->keyHandle, &KEY_DATA_INPUT_PROTOCOL_GUID, &gInput->keys);
  EFI_STATUS pointerStatus =
      gBS->UninstallProtocolInterface(gInput->pointerHandle, &BOARD_POINTER_PROTOCOL_GUID, &gInput->pointer);
  gInput.reset();
  return EFI_ERROR(status) ? status : pointerStatus;
}

EFI_STATUS BoardKeyDataQueue(const KEY_DATA_RECORD &key) {
  if (gInput == nullptr) return EFI_NOT_STARTED;
  gInput->queuedKeys.push_back(key);
  return EFI_SUCCESS;
}

// Returns a copy. Counts start from zero with each install and read as zeros without one.
BoardPointerCalls BoardPointerCallCounts() { return gInput != nullptr ? gInput->calls : BoardPointerCalls{}; }

// Stored only; the code appears after the next BeforeRead, and a held left or right button hides
// it.
void BoardPointerSetMiddleButton(bool pressed) {
  if (gInput != nullptr) gInput->middle = pressed;
}
