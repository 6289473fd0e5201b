// The OVMF board driver's entry (see ovmf_board.h).
#include "board_units.h"
#include "crt/global_constructors.h"
#include "driver_runtime.h"
#include "uefi/protocols/simple_text_in_ex.h"

namespace {

EFI_EVENT gTextInputEvent;
VOID *gTextInputRegistration;
EFI_EVENT gReadyToBootEvent;

// A new extended text input: the console-in handle may carry it now.
// Until it does the key-data keyboard waits for the next one.
VOID EFIAPI OnTextInput(EFI_EVENT, VOID *) { (void)InstallBoardKeyInput(); }

// Every device is connected before a boot: the firmware's random number
// source is there by now when it has one. What cannot be done now is
// tried again at the next boot attempt.
VOID EFIAPI OnReadyToBoot(EFI_EVENT, VOID *) {
  (void)InstallBoardKeyInput();
  (void)InstallBoardEdid();
  (void)InstallBoardRngIfMissing();
}

VOID CloseEvents() {
  if (gTextInputEvent != nullptr && !EFI_ERROR(gBS->CloseEvent(gTextInputEvent))) gTextInputEvent = nullptr;
  if (gReadyToBootEvent != nullptr && !EFI_ERROR(gBS->CloseEvent(gReadyToBootEvent))) gReadyToBootEvent = nullptr;
}

}  // namespace

// A failed start leaves nothing of the driver behind: the firmware unloads it.
extern "C" EFI_STATUS EFIAPI OvmfBoardEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE *table) {
  DriverRuntimeInit(image, table);
  RunGlobalConstructors();
  EFI_STATUS status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTextInput, nullptr, &gTextInputEvent);
  if (!EFI_ERROR(status)) {
    status = gBS->RegisterProtocolNotify(&EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, gTextInputEvent,
                                         &gTextInputRegistration);
  }
  if (!EFI_ERROR(status)) {
    status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBoot, nullptr,
                                &EFI_EVENT_GROUP_READY_TO_BOOT, &gReadyToBootEvent);
  }
  if (!EFI_ERROR(status)) status = InstallBootHandover();
  if (EFI_ERROR(status)) {
    CloseEvents();
    return status;
  }
  // Without its option the machine boots as OVMF alone would, and the
  // board's other services are still wanted, so the start succeeds.
  (void)RegisterBootHandoverOption(image);
  return EFI_SUCCESS;
}
