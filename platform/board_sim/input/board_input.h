// The simulated board's input devices: the key-data keyboard protocol over
// the host console's extended text input, and the board's pointer over the
// host's Simple Pointer. Both need the host consoles installed.
#pragma once

#include "board_pointer.h"
#include "key_data_input.h"

// Installs KEY_DATA_INPUT_PROTOCOL on the console-in handle and
// BOARD_POINTER_PROTOCOL on a handle of its own; removed again when the host
// firmware stops. A second install is EFI_ALREADY_STARTED.
EFI_STATUS BoardInputInstall();
EFI_STATUS BoardInputUninstall();
// How often the pointer's members were called, for tests.
struct BoardPointerCalls {
  uint32_t beforeRead, setScreen, afterBoot, beforeLaunch, position, mode, buttons, end, progress, busy, loop;
};
BoardPointerCalls BoardPointerCallCounts();
// Queues a key that the key-data protocol delivers before the console's
// keys (the board's on-screen keyboard types this way). EFI_NOT_STARTED
// without the board's input.
EFI_STATUS BoardKeyDataQueue(const KEY_DATA_RECORD &key);
// Holds or releases the middle button, which the host's Simple Pointer
// lacks; the next read before a position read reports it.
void BoardPointerSetMiddleButton(bool pressed);
