// Console Control for OVMF, whose graphics console always shows the text
// output: the mode is only recorded, so that callers see what they set.
#include "board_units.h"
#include "driver_runtime.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/graphics_output.h"

namespace {

EFI_CONSOLE_CONTROL_SCREEN_MODE gMode = EfiConsoleControlScreenText;
EFI_HANDLE gHandle;

EFI_STATUS EFIAPI GetMode(EFI_CONSOLE_CONTROL_PROTOCOL *, EFI_CONSOLE_CONTROL_SCREEN_MODE *mode, BOOLEAN *gopExists,
                          BOOLEAN *stdInLocked) {
  if (mode == nullptr) return EFI_INVALID_PARAMETER;
  *mode = gMode;
  if (gopExists != nullptr) {
    VOID *gop = nullptr;
    *gopExists = !EFI_ERROR(gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &gop));
  }
  if (stdInLocked != nullptr) *stdInLocked = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(EFI_CONSOLE_CONTROL_PROTOCOL *, EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
  if (mode >= EfiConsoleControlScreenMaxValue) return EFI_INVALID_PARAMETER;
  gMode = mode;
  return EFI_SUCCESS;
}

// Input locking is not offered.
EFI_STATUS EFIAPI LockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL *, CHAR16 *) { return EFI_UNSUPPORTED; }

EFI_CONSOLE_CONTROL_PROTOCOL gConsoleControl = {GetMode, SetMode, LockStdIn};

}  // namespace

EFI_STATUS InstallBoardConsoleControl() {
  if (gHandle != nullptr) return EFI_SUCCESS;
  return gBS->InstallMultipleProtocolInterfaces(&gHandle, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID, &gConsoleControl,
                                                nullptr);
}
