// Seam for the exit actions and hotkey handlers: each confirmation request
// asks its question in the message box and carries the action out at once
// (1 save and exit, 2 exit without saving, 3 save, 4 previous values, 5
// optimized defaults, 10 reset without saving; others do nothing); F1
// shows the key help, F2, F5 and F10 ask as requests 4, 5 and 1, Esc on
// the advanced root asks to leave without saving. A save that fails is
// reported and the session goes on.
#pragma once

#include "uefi/uefi.h"

// The opener of the confirmation-request table row of `code`.
VOID RunGuiConfirmRequest(UINT16 code);
// The hotkey handlers.
VOID HotkeyF1();
VOID HotkeyF2();
VOID HotkeyF5();
VOID HotkeyF10();
VOID HotkeyEsc();
