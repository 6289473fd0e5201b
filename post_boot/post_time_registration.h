// The post-time library's side of the driver's wiring: its members of the
// engine's hook table and the table of what the engine calls of it. The
// driver calls and hands both over at start, before the engine starts.
#pragma once

#include "post_time_operations.h"
#include "uefi/uefi.h"

// Puts every post-time member into its place in the hook table; the first
// failure (a place the table does not have) is returned.
EFI_STATUS RegisterPostTimeHookMembers();
// Puts the empty member back into every place the first one filled.
VOID UnregisterPostTimeHookMembers();

// The post-time functions and protocol instances the engine calls and
// installs (SetPostTimeOperations).
extern const POST_TIME_OPERATIONS gPostTimeOperations;
