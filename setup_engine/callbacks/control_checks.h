// The checks run before leaving a page or saving: inconsistent-if and
// no-submit-if records whose expressions are true stop the user with their
// error message.
#pragma once

#include "uefi/uefi.h"

// Title string ids of the engine's own package.
constexpr UINT16 STR_INCONSISTENCY_ERROR = 76;
constexpr UINT16 STR_SUBMIT_ERROR = 77;

// TRUE, with the message box shown, when an inconsistent-if record of page
// `pageNumber` fails; FALSE when none fails or no box can be shown.
BOOLEAN CheckInconsistentIf(UINT32 pageNumber);
// The same for the no-submit-if records of every page with an HII handle.
BOOLEAN CheckNoSubmitIf();
