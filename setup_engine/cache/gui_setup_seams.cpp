// Recording stand-ins for the graphical setup's page building (see
// gui_setup_seams.h).
#include "gui_setup_seams.h"

#include "gui_setup_calls.h"

// Counts the requests to build and open pages and remembers the last page given; only an open
// request is passed on, through the graphical setup's table.
PAGE_SWITCH_REQUEST gPageSwitchAfterReload;
UINT32 gBuildAdvancedPagesCalls;
UINT32 gLastBuiltAdvancedPage;
UINT32 gOpenAdvancedPageCalls;
UINT32 gLastOpenedAdvancedPage;

VOID BuildAdvancedPages(UINT32 firstPage, UINT32) {
  gBuildAdvancedPagesCalls++;
  gLastBuiltAdvancedPage = firstPage;
}

VOID *OpenReloadedPage(UINT32 page) {
  gOpenAdvancedPageCalls++;
  gLastOpenedAdvancedPage = page;
  return GuiSetup().OpenAdvancedPage(page);
}
