// GUI_BOARD_OPERATIONS: what the graphical setup calls of the board
// services, which sit above it. The board fills one table and the driver
// hands it over at start (SetGuiBoardOperations, gui_setup's session.h);
// until then there is no board information to prepare.
#pragma once

#include "uefi/uefi.h"

struct GUI_BOARD_OPERATIONS {
  // The board information the pages show, prepared once at the first
  // entry into setup.
  VOID (*InitBoardInfo)();
};
