// What the form model and the IFR parser need from parts of the engine that
// are not built yet (the graphical setup's page nodes), with the refresh
// event groups; the question storage
// helpers and the browser come in from their own units. Each stand-in does
// the least its callers need today; its comment says what that is.
#pragma once

#include "control_info.h"
#include "form_browser.h"
#include "hii_strings.h"
#include "uefi/hii/hii_package.h"
#include "uefi/uefi.h"
#include "variable_info.h"



// Page under which the graphical setup places the top-level pages of
// foreign form sets.
extern UINT16 gForeignFormSetParentPage;

// Refresh event groups asked for by parsed questions.
extern UINT32 gRefreshEventCount;

// Number of " Unrecoverable Error" reports made.
extern UINT32 gFatalSetupErrorCount;



#include "question_storage.h"

// Registers a question's refresh event group: an event in that group whose
// signal re-reads the question (form_refresh_events.cpp). Counted in
// gRefreshEventCount. EFI_UNSUPPORTED when no event can be created.
EFI_STATUS RegisterRefreshEventGroup(const CONTROL_INFO *control, const EFI_GUID *group);

// ---- What the form loading needs ----

// The engine marks its own calls into configuration-access members with it.
extern BOOLEAN gConfigCallOut;

// The engine page the graphical setup shows, and the page nodes of removed
// pages that it is to drop (the graphical setup is not built: nothing reads
// them yet, and the list only grows until FreeRemovedPageNodes).
extern UINT32 gCurrentEnginePage;
extern VOID **gRemovedPageNodes;
extern UINT64 gRemovedPageNodeCount;
VOID FreeRemovedPageNodes();



// Forgets protocol pointers kept by the lookups (at teardown).
VOID ReleaseFormSeams();
VOID ForgetDevicePathToText();
