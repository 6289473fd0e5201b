// Seam for the boot-option hotkeys: the Key#### list is empty.
#include "post_hotkeys.h"

BOOT_OPTION_HOTKEY *gBootOptionHotkeys;
UINTN gBootOptionHotkeyCount;
