// Seam for the boot menu's popup: no menu is shown.
#include "post_flow.h"

EFI_STATUS PopupMenu(UINT64, UINT16, UINT16, POST_MENU_ITEM *, UINT16, UINT16 *) { return EFI_UNSUPPORTED; }
