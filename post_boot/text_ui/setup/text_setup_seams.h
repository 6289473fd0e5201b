// What the text setup calls of a part built elsewhere: the page history of
// the boot-manager page helpers, and the graphical setup's function-key
// handlers (text_setup_seams.cpp).
#pragma once

#include "control_info.h"
#include "object_model.h"

// The page history: records a move between two pages; finds a page's
// previous page in the history.
EFI_STATUS UpdatePageHistory(UINT32 fromPage, UINT32 toPage);
EFI_STATUS FindPageInHistory(UINT32 page, UINT32 *previousPage, UINT32 *position);
