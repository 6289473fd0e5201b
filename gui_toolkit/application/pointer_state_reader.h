// What the main loop reads of the pointer: a reader object that the
// graphical setup makes over the board's pointer device and hands to the
// application, and the state record it fills.
#pragma once

#include "board_pointer.h"
#include "driver_runtime.h"
#include "uefi/uefi.h"

// Position in screen pixels and one flag byte per button and wheel step.
struct GUI_POINTER_STATE {
  INT32 x;
  INT32 y;
  UINT8 left;
  UINT8 right;
  UINT8 middle;
  UINT8 wheelUp;
  UINT8 wheelDown;
};

class PointerStateReader : public PoolAllocated {
 public:
  // Fills *state from the device; an error when no state could be read.
  virtual EFI_STATUS ReadPointerState(GUI_POINTER_STATE *state) = 0;
  virtual ~PointerStateReader() = default;

  // The device; the loop calls its per-pass service once a pass.
  BOARD_POINTER_PROTOCOL *pointerDevice = nullptr;
};
