// Simple Pointer: relative motion and two buttons.
#pragma once

#include "uefi/uefi_base.h"

// Reads a mouse-like device by polling. GetState reports the motion gathered since the previous
// call and returns EFI_NOT_READY if nothing changed; WaitForInput can be waited on in between.
inline constexpr EFI_GUID EFI_SIMPLE_POINTER_PROTOCOL_GUID =
    EFI_GUID_INIT(0x31878C87, 0x0B75, 0x11D5, 0x9A, 0x4F, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);

// Movements are signed counts. Divide by the matching resolution in the mode to get a distance:
// 100 counts at 10 per millimetre is 10 mm.
struct EFI_SIMPLE_POINTER_STATE {
  INT32 RelativeMovementX;
  INT32 RelativeMovementY;
  INT32 RelativeMovementZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
};
static_assert(sizeof(EFI_SIMPLE_POINTER_STATE) == 16, "EFI_SIMPLE_POINTER_STATE layout");

// Resolutions are counts per millimetre; 0 means the axis is absent.
struct EFI_SIMPLE_POINTER_MODE {
  UINT64 ResolutionX;
  UINT64 ResolutionY;
  UINT64 ResolutionZ;
  // Tells whether the device has this button; the field of the same name in the state tells
  // whether it is pressed.
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
};
static_assert(sizeof(EFI_SIMPLE_POINTER_MODE) == 32, "EFI_SIMPLE_POINTER_MODE layout");

struct EFI_SIMPLE_POINTER_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_POINTER_RESET)(EFI_SIMPLE_POINTER_PROTOCOL *This,
                                                     BOOLEAN ExtendedVerification);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_POINTER_GET_STATE)(EFI_SIMPLE_POINTER_PROTOCOL *This,
                                                         EFI_SIMPLE_POINTER_STATE *State);

struct EFI_SIMPLE_POINTER_PROTOCOL {
  EFI_SIMPLE_POINTER_RESET Reset;
  EFI_SIMPLE_POINTER_GET_STATE GetState;
  EFI_EVENT WaitForInput;
  EFI_SIMPLE_POINTER_MODE *Mode;
};
static_assert(sizeof(EFI_SIMPLE_POINTER_PROTOCOL) == 32, "EFI_SIMPLE_POINTER_PROTOCOL layout");
