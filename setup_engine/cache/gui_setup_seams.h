// What the cache needs of the graphical setup, which is not part of this
// build yet: building and opening the advanced-mode pages of form sets
// added while setup runs. Each records its call; the page is opened by
// the graphical setup's table (pages are built when first opened there). Nothing asks for a page switch after a reload until the form
// loading does.
#pragma once

#include "uefi/uefi.h"

struct PAGE_SWITCH_REQUEST {
  BOOLEAN Pending;
  UINT64 HiiHandle;
  UINT16 FormId;
};
extern PAGE_SWITCH_REQUEST gPageSwitchAfterReload;

// Calls made, and the last page numbers given.
extern UINT32 gBuildAdvancedPagesCalls;
extern UINT32 gLastBuiltAdvancedPage;
extern UINT32 gOpenAdvancedPageCalls;
extern UINT32 gLastOpenedAdvancedPage;

VOID BuildAdvancedPages(UINT32 firstPage, UINT32 endPage);
VOID *OpenReloadedPage(UINT32 page);
