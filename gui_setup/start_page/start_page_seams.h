// Seam for the Start page, the boot priority page and the boot override
// page: not built (null pages); the dashboard's tile order list is empty
// and the order buffers the item action callback fills belong here.
#pragma once

#include "page_model.h"

extern PAGE_NODE *gStartPage;
extern PAGE_NODE *gBootPriorityPage;
extern PAGE_NODE *gBootOverridePage;
PAGE_NODE *BuildStartPage();
PAGE_NODE *BuildBootPriorityPage();
PAGE_NODE *BuildBootOverridePage();

// The prepared tile order of the Start page (ids of the tiles; none yet).
extern UINT16 *gTileOrder;
extern UINT8 gTileOrderCount;
// The orders the dashboard's lists handed back (pool buffers, their
// entry counts).
extern UINT16 *gTileOrderBuffer;
extern UINT32 gTileOrderBufferCount;
extern UINT16 *gBootOrderBuffer;
extern UINT32 gBootOrderBufferCount;
// What the Start page's handlers do with the tile order list and the
// boot-order list once an order changed (nothing yet).
EFI_STATUS TileOrderChanged(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument);
// Frees the buffers above.
VOID FreeStartPageState();
