// Seam for the graphical boot menu at post time (see gui_boot_menu_seams.h).
#include "gui_boot_menu_seams.h"

#include "boot_menu.h"
#include "engine_utility.h"

VOID RunGuiBootMenu() {
  EFI_STATUS status = ShowBootMenuAtPost();
  if (EFI_ERROR(status)) ReportEngineFailure("boot menu at post", status);
}
