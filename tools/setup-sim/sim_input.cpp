// The board's input devices for the simulator and the script's clicks;
// apart from the files that include the engine's start-up header, which
// carries a second copy of the pointer's GUID.
#include "board_input.h"
#include "driver_runtime.h"
#include "sim_script.h"

bool BoardPointerAt(INT32 *x, INT32 *y) {
  BOARD_POINTER_PROTOCOL *pointer = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&BOARD_POINTER_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&pointer))))
    return false;
  return !EFI_ERROR(pointer->GetPosition(pointer, x, y, nullptr));
}

