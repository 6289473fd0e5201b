// What the password and disk prompts use of parts built elsewhere.
#pragma once

#include "uefi/uefi.h"

// The board companion interface the board code locates; null without one.
VOID *BoardCompanionInterface();
