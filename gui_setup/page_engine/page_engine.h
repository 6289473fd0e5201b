// The page engine: one page tree shown at a time in the page layer, its
// widgets built the first time it is shown, the focus lists, the page
// timer and the on-screen keyboard kept in order when pages change, and
// widgets brought up to date through the nodes' refresh levels.
#pragma once

#include "page_model.h"

extern PAGE_NODE *gShownPage;
extern PAGE_NODE *gCurrentPage;
extern PAGE_ITEM_DESCRIPTOR *gCurrentItem;
extern PAGE_NODE *gCurrentTabPage;
extern UINT32 gCurrentPageId;
extern UINT8 gPageSwitchPending;
// The timed refresh runs while this is set (the item action callback
// switches it), and nothing of it while a value change is handled.
extern UINT8 gTimedRefreshOn;
extern UINT8 gValueChangeInProgress;
// 1 except while a drop-down is open or a page slides in.
extern UINT8 gGuiIdleFlag;
// The form pages OpenFormPageByKey searches (no part fills the list yet)
// and those it skips.
extern PAGE_NODE *gFormPageList;
extern PAGE_NODE **gExcludedFormPages;
extern UINT32 gExcludedFormPageCount;

// What the toolkit's main loop calls of the page engine (the driver hands
// it over as gGuiPageOperations).
struct GUI_PAGE_OPERATIONS;
extern const GUI_PAGE_OPERATIONS gGuiPageEngineOperations;

// Shows a page; `focus` (null: none) gets the focus.
VOID GoToPage(PAGE_NODE *page, PAGE_ITEM_DESCRIPTOR *focus);
// Applies and clears the refresh levels of a subtree.
VOID RedrawPageTree(PAGE_NODE *node);
// Takes a subtree's widgets off the screen and forgets them.
VOID HidePageTree(PAGE_NODE *node);
VOID ForgetPageWidgets(PAGE_NODE *node);
VOID RefreshPageValues(PAGE_NODE *node);
VOID RefreshAllPageRoots();
VOID RefreshDependentControls(PAGE_NODE *node);
VOID RefreshRowNode(PAGE_NODE *row, BOOLEAN full);
VOID RefreshAfterValueChange();
VOID MarkOptionNodesForRebuild(PAGE_NODE *node);
VOID MarkEditRowsForRebuild(PAGE_NODE *node);
PAGE_NODE *FindFormBodyNode(PAGE_NODE *node);
VOID OpenFormPage(PAGE_NODE *page, const PAGE_INFO *record);
VOID OpenFormPageByKey(UINT32 pageId);
// One timed-refresh pass over a subtree; *changed is set when a node was
// refreshed.
VOID TickTimedRefresh(PAGE_NODE *node, BOOLEAN *changed);
// The session's end: the page timer is let go and the page state
// forgotten (the pages' views go with the view tree).
VOID ResetPageEngine();
