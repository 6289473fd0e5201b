// The post-time library's teardown, for the driver's unload.
#pragma once

#include "uefi/uefi.h"

// Frees and closes everything the post-time code made (lists, screen
// buffers, the text setup, events, protocols, tables), wipes kept
// passwords, and puts every post-time global back as at load.
VOID ReleasePostTime();
