// Seam for the advanced-mode menu: a root page of one tab button a top
// form page (forms 10001 and 10005 and hidden pages left out), the open
// form page under them and a help line that shows the help of the focused
// row; the tab strip, which Left and Right move along, starts from the
// selected tab, and a reference opens its page below the tabs. No
// hardware-monitor column, tab pictures, history of pages or page
// transitions yet.
#pragma once

#include "page_model.h"

extern PAGE_NODE *gAdvancedModeRoot;
// The form id of the selected tab (0 before there is one).
extern UINT16 gSelectedTabFormId;
// The page path's breadcrumb mode and its depth limit (off).
extern BOOLEAN gBreadcrumbMode;
extern UINT32 gBreadcrumbMaxDepth;
// Set when Esc went back a page.
extern BOOLEAN gAdvancedBackFlag;
// The item the advanced root returns to.
extern PAGE_ITEM_DESCRIPTOR *gAdvancedReturnItem;

// Builds the root and its tabs (once a session).
EFI_STATUS BuildAdvancedMenu();
// Gives the tab of the current tab page the selected look.
VOID SelectCurrentTab();
// Opens the page of an engine page number below the tabs (building it the
// first time) and shows the root with its first row focused. The page
// node; null when the page does not exist.
PAGE_NODE *OpenAdvancedPage(UINT32 pageNumber);
// The built page of an engine page number; null when none.
PAGE_NODE *FindAdvancedPageNode(UINT32 pageNumber);
// The rows' handler of a row's focus (event 3): the help line follows.
EFI_STATUS AdvancedRowHandler(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument);
// The displayed values of the built pages are read again.
VOID RefreshMainTrees();
// The hardware-monitor column's tick (there is none yet).
VOID AdvancedMenuUpdate();
// Frees the pages the menu built.
VOID FreeAdvancedMenu();
