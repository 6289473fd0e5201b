// The board's side of the driver's wiring: its members of the engine's
// hook table and the table of what the post-time library calls of it.
#pragma once

#include "board_operations.h"
#include "gui_board_operations.h"
#include "uefi/uefi.h"

// Clears what the board kept from an earlier start, then puts every board
// member into its place in the hook table; the first failure is returned.
EFI_STATUS RegisterBoardHookMembers();
// Puts the empty member back into every place the first one filled.
VOID UnregisterBoardHookMembers();

extern const BOARD_OPERATIONS gBoardOperations;
// What the graphical setup calls of the board.
extern const GUI_BOARD_OPERATIONS gGuiBoardOperations;
