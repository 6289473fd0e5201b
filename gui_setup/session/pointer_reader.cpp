// The pointer-state reader the main loop reads the board's pointer
// through (see session.h).
#include "session.h"

// Polls the board's pointer and turns its position and button word into a GUI_POINTER_STATE,
// succeeding only when something differs from the previous poll. The member function forwards to
// the free function, which keeps the last x, y and buttons in the reader; the session seeds them
// before its main loop.
BoardPointerStateReader *gSessionPointerReader;

EFI_STATUS BoardPointerStateReader::ReadPointerState(GUI_POINTER_STATE *state) {
  return ::ReadPointerState(this, state);
}

EFI_STATUS ReadPointerState(BoardPointerStateReader *reader, GUI_POINTER_STATE *state) {
  if (reader == nullptr || state == nullptr) return EFI_INVALID_PARAMETER;
  BOARD_POINTER_PROTOCOL *pointer = reader->pointerDevice;
  // All bits set counts as an error to EFI_ERROR, yet differs from the EFI_NOT_READY that means
  // nothing changed.
  if (pointer == nullptr) return ~EFI_STATUS(0);
  if (pointer->BeforeRead != nullptr) (void)pointer->BeforeRead(pointer);
  INT32 x = 0, y = 0, z = 0;
  // A failed read may have written part of the position, so both coordinates go back to the last
  // known ones and the pointer does not jump.
  if (pointer->GetPosition == nullptr || EFI_ERROR(pointer->GetPosition(pointer, &x, &y, &z))) {
    x = reader->lastX;
    y = reader->lastY;
  }
  UINT32 buttons = BOARD_POINTER_BUTTON_NONE;
  if (pointer->GetButtons == nullptr || EFI_ERROR(pointer->GetButtons(pointer, &buttons))) {
    buttons = BOARD_POINTER_BUTTON_NONE;
  }
  if (x == reader->lastX && y == reader->lastY && buttons == reader->lastState) return EFI_NOT_READY;
  reader->lastX = x;
  reader->lastY = y;
  // The raw word is kept for the next comparison. The flags below test for equality, so a word
  // matching none of the constants leaves all five at 0.
  reader->lastState = buttons;
  *state = GUI_POINTER_STATE{x,
                             y,
                             UINT8(buttons == BOARD_POINTER_BUTTON_LEFT),
                             UINT8(buttons == BOARD_POINTER_BUTTON_RIGHT),
                             UINT8(buttons == BOARD_POINTER_BUTTON_MIDDLE),
                             UINT8(buttons == BOARD_POINTER_WHEEL_UP),
                             UINT8(buttons == BOARD_POINTER_WHEEL_DOWN)};
  return EFI_SUCCESS;
}
