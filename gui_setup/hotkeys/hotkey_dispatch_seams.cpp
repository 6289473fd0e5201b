// Seam for the GUI hotkey dispatch (see hotkey_dispatch_seams.h).
#include "hotkey_dispatch_seams.h"

#include "exit_actions_seams.h"
#include "post_input.h"

namespace {

// Maps scan codes to exit-action handlers through a small table. The dispatcher drops a null key
// or one that carries a character, then runs each row whose scan code and shift state match.
struct HOTKEY_ROW {
  UINT16 ScanCode;
  VOID (*Handler)();
};

const HOTKEY_ROW kRows[] = {
    {0x14, HotkeyF10}, {0x0C, HotkeyF2}, {0x0F, HotkeyF5}, {0x0B, HotkeyF1}, {0x17, HotkeyEsc},
};

}  // namespace

BOOLEAN GuiHotkeyDispatch(const KEY_DATA_RECORD *key) {
  if (key == nullptr || key->UnicodeChar != 0) return FALSE;
  for (const HOTKEY_ROW &row : kRows) {
    if (row.ScanCode == key->ScanCode && MatchKeyShiftState(key->ShiftState, 0)) row.Handler();
  }
  return FALSE;
}
