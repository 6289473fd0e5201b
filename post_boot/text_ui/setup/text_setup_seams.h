// What the text setup calls of parts built elsewhere: the page history of
// the boot-manager page helpers, the password and hard-disk security
// services, the build-information version line, and the graphical setup's
// function-key handlers (text_setup_seams.cpp).
#pragma once

#include "control_info.h"
#include "object_model.h"

// The page history: records a move between two pages; finds a page's
// previous page in the history.
EFI_STATUS UpdatePageHistory(UINT32 fromPage, UINT32 toPage);
EFI_STATUS FindPageInHistory(UINT32 page, UINT32 *previousPage, UINT32 *position);

// Whether a password question already holds a password.
BOOLEAN IsPasswordControlSet(CONTROL *control);
// The hard-disk security services of the password controls.
EFI_STATUS HddPasswordControlCheck(CONTROL_INFO *question, CHAR16 *text, UINT8 kind);
EFI_STATUS HddPasswordControlSet(CONTROL_INFO *record, CHAR16 *text);
VOID RefreshHddSecurityPage();

// Formats the version line from the build-information protocol in place.
EFI_STATUS FormatVersionString(CHAR16 *string);
