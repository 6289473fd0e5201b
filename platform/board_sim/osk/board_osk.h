// The board's on-screen keyboard: a service driver speaking
// ON_SCREEN_KEYBOARD_PROTOCOL. It draws a keyboard of keys labelled in the
// firmware's system font into the graphics output it is given, reads the
// pointer only through the pointer interface it is given, and types the
// key clicked (pressed and released on the same key) through the board's
// key-data input. It keeps its layout, size and origin.
#pragma once

#include <cstdint>

#include "on_screen_keyboard.h"

// Installs the service on a handle of its own; removed again when the host
// firmware stops. Needs the board's input installed (it types through it).
// A second install is EFI_ALREADY_STARTED.
EFI_STATUS BoardOskInstall();
EFI_STATUS BoardOskUninstall();
// The interface, or null when the service is not installed.
ON_SCREEN_KEYBOARD_PROTOCOL *BoardOskProtocol();

// Key size and spacing of the drawn keyboard, in pixels.
constexpr int32_t kBoardOskKey = 36;
constexpr int32_t kBoardOskPitch = 40;
constexpr int32_t kBoardOskMargin = 6;
// How often the started service reads the pointer (100 ns units: 10 ms).
constexpr uint64_t kBoardOskPollPeriod = 100000;

// Where a key is on the keyboard image (its centre), for tests that click
// it: false when the current layout has no key with that label.
bool BoardOskKeyCentre(const char *label, int32_t *x, int32_t *y);
// The service's state as a user of it would observe it.
struct BoardOskState {
  bool installed, started;
  uint8_t layout;
  int32_t originX, originY;
  uint32_t width, height;
  bool hasPointer, hasOutput;
  bool shifted;
  int32_t pressedKey;  // index of the key held down, -1 when none
};
BoardOskState BoardOskCurrentState();
