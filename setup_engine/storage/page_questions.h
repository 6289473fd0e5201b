// Page question save and load: the questions of a page and, through its
// submenus, of every page below it (each page once per request) written
// from the working cache to their storage, or copied back from storage into
// the cache. Also a page's controls by position.
#pragma once

#include "control_info.h"
#include "uefi/uefi.h"

// Pages entered since the list was last emptied.
extern UINT32 *gVisitedPages;
extern UINT32 gVisitedPageCount;
extern UINT32 gVisitedPageCapacity;

// Control `n` of page `page`. EFI_NOT_READY without a page list; the page
// lookup's status; EFI_NOT_FOUND for a page of no HII handle;
// EFI_INVALID_PARAMETER for n not below the page's control count.
EFI_STATUS GetPageControl(UINT32 page, UINT32 n, CONTROL_INFO **control);
EFI_STATUS GetPageControlCount(UINT32 page, UINT32 *count);

BOOLEAN IsPageVisited(UINT32 page);
// A failed growth leaves the list as it was.
VOID MarkPageVisited(UINT32 page);
VOID ClearVisitedPages();

// Writes each question's cached bytes into a fresh storage copy of its
// variable and writes the copy back (read-only variables are not written);
// the status of the last step.
EFI_STATUS SavePageQuestions(UINT32 page);
// Copies each question's stored bytes into the working cache directly (no
// hook, no modified flag); variables that cannot be read are skipped.
EFI_STATUS LoadPageQuestions(UINT32 page);
