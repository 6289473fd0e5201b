// The end of the network client's session: every unit releases what it
// still holds (children, connections, buffers, the parsed index) and forgets
// it, so that nothing of one firmware run is left for the next.
#pragma once

#include "uefi/uefi_base.h"

VOID NetClientTeardown();

// The units' own parts of it.
VOID DnsTeardown();
VOID HttpTeardown();
VOID DownloadTeardown();
