// Seam for the GUI hotkey dispatch: F1, F2, F5, F10 and Esc (shift state
// 0, no character) reach their exit-action handlers; the other function
// keys do nothing yet.
#pragma once

#include "key_data_input.h"

// Runs the handler of every matching row; FALSE always.
BOOLEAN GuiHotkeyDispatch(const KEY_DATA_RECORD *key);
