// What the GUI toolkit calls of the graphical setup's page engine, which
// sits above it: an operations table that the driver fills at start (tests
// fill their own). A null table or member means the page engine is not
// there and the call does nothing (or finds nothing).
#pragma once

#include "uefi/uefi.h"

struct PAGE_NODE;

struct GUI_PAGE_OPERATIONS {
  // Shows the page of `pageNode` inside the content root view and gives the
  // focus to `item`'s view; a null page node does nothing.
  VOID (*GoToPage)(PAGE_NODE *pageNode, PAGE_NODE *item);
  // The page node of the page on screen; null when none is shown.
  PAGE_NODE *(*CurrentPageNode)();
  // A node's item type (GUI_ITEM_TYPE) and its first child (null when none).
  UINT32 (*GetItemType)(PAGE_NODE *node);
  PAGE_NODE *(*GetFirstChild)(PAGE_NODE *node);
  // Raises a node's refresh level (1 value, 2 text and value, 4 rebuild,
  // 8 recreate the widgets).
  VOID (*SetRefreshLevel)(PAGE_NODE *node, UINT8 level);
  // Applies the refresh levels over the subtree of `node` and clears them.
  VOID (*RedrawPageTree)(PAGE_NODE *node);
};

// Set by the driver before the graphical setup runs.
extern const GUI_PAGE_OPERATIONS *gGuiPageOperations;
