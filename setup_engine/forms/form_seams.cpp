// Least implementations of what the form model calls in parts not built yet
// (see form_seams.h for what each does today).
#include "form_seams.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_loading.h"
#include "form_tables.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/hii_database.h"

UINT16 gForeignFormSetParentPage;
UINT32 gRefreshEventCount;
UINT32 gFatalSetupErrorCount;

// Forgets kept protocol pointers and the form loading's state.
VOID ReleaseFormSeams() {
  ForgetDevicePathToText();
  ReleaseFormLoading();
  FreeRemovedPageNodes();
}

BOOLEAN gConfigCallOut;
UINT32 gCurrentEnginePage;
VOID **gRemovedPageNodes;
UINT64 gRemovedPageNodeCount;

// Empties the removed page-node list.
VOID FreeRemovedPageNodes() {
  FreePoolAndClear(&gRemovedPageNodes);
  gRemovedPageNodeCount = 0;
}

