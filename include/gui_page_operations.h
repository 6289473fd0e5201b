// What the GUI toolkit's main loop calls of the graphical setup's page
// engine, which sits above it: an operations table that the driver fills
// at start (tests fill their own). A null table or member means the page
// engine is not there and the call does nothing.
#pragma once

#include "uefi/uefi.h"

struct PAGE_NODE;

struct GUI_PAGE_OPERATIONS {
  // Shows the page of `pageNode` inside the content root view and gives the
  // focus to `item`'s view; a null page node does nothing.
  VOID (*GoToPage)(PAGE_NODE *pageNode, PAGE_NODE *item);
};

// Set by the driver before the graphical setup runs.
extern const GUI_PAGE_OPERATIONS *gGuiPageOperations;
