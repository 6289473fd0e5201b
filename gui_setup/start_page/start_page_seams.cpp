// Seam for the Start page and the boot pages (see start_page_seams.h).
#include "start_page_seams.h"

#include "engine_utility.h"

// Holds the page pointers and order buffers of the Start and boot pages, while the builders return
// null and the change handler just reports success. FreeStartPageState releases the two order
// buffers and zeroes their counts together.
PAGE_NODE *gStartPage;
PAGE_NODE *gBootPriorityPage;
PAGE_NODE *gBootOverridePage;
UINT16 *gTileOrder;
UINT8 gTileOrderCount;
UINT16 *gTileOrderBuffer;
UINT32 gTileOrderBufferCount;
UINT16 *gBootOrderBuffer;
UINT32 gBootOrderBufferCount;

PAGE_NODE *BuildStartPage() { return nullptr; }

PAGE_NODE *BuildBootPriorityPage() { return nullptr; }

PAGE_NODE *BuildBootOverridePage() { return nullptr; }

EFI_STATUS TileOrderChanged(PAGE_ITEM_DESCRIPTOR *, VOID *) { return EFI_SUCCESS; }

VOID FreeStartPageState() {
  FreePoolAndClear(&gTileOrderBuffer);
  FreePoolAndClear(&gBootOrderBuffer);
  gTileOrderBufferCount = 0;
  gBootOrderBufferCount = 0;
}
