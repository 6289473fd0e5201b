// The page helpers of the boot-manager pages that the text setup uses: the
// page history behind Esc, and questions looked up on the current page.
#pragma once

#include "text_setup.h"

// Records a move from one page of the text setup to another. Nothing when
// both are the same page; EFI_ABORTED when the destination is no page;
// EFI_OUT_OF_RESOURCES when the history cannot grow.
EFI_STATUS UpdatePageHistory(UINT32 fromPage, UINT32 toPage);
// The page the history has before `page` (*previousPage) and the page's
// place in the history (*position). EFI_NOT_FOUND when the page is not in
// the history or has no page before it (then *position is 0).
EFI_STATUS FindPageInHistory(UINT32 page, UINT32 *previousPage, UINT32 *position);
// Starts the history again at `page` (a tab was chosen), which has no page
// before it.
VOID ClearPageHistory(UINT32 page);
// Forgets the history (the text setup ends).
VOID FreePageHistory();

// TRUE when, in any frame of the page, the focused control has an edit in
// progress.
BOOLEAN IsEditActiveOnPage(const PAGE *page);
