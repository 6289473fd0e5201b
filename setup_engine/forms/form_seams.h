// What the form model and the IFR parser need from parts of the engine that
// are not built yet: the post-manager's information box, HII strings,
// question storage helpers, refresh event groups and the SendForm run. Each function does the
// least its callers need today; its comment says what that is.
#pragma once

#include "control_info.h"
#include "uefi/hii/hii_package.h"
#include "uefi/uefi.h"
#include "variable_info.h"


// A SendForm run and the form-set GUID it names (null: none named).
extern BOOLEAN gSendFormActive;
extern const EFI_GUID *gSendFormFormSetGuid;

// Page under which the graphical setup places the top-level pages of
// foreign form sets.
extern UINT16 gForeignFormSetParentPage;

// Refresh event groups asked for by parsed questions.
extern UINT32 gRefreshEventCount;

// Number of " Unrecoverable Error" reports made.
extern UINT32 gFatalSetupErrorCount;

// The post-manager's information box. It is not built yet, so it reports
// EFI_NOT_READY and the caller falls back to the console.
EFI_STATUS PostMgrShowInfoBox(const CHAR16 *title, const CHAR16 *message, UINTN timeoutSeconds);

// String `id` of a package list as a new pool string, in "en-US" through the
// HII String protocol; null when there is no protocol or no such string.
// Language choice and fallback come with the engine's language support.
CHAR16 *LoadHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16 *language);

// TRUE when a variable is read and written with the variable services
// rather than HII config routing.
BOOLEAN IsNvramVariable(UINT32 index, const VARIABLE_INFO *variable);

// Storage width of a question op-code in bytes (0 for others). `length` is
// the op-code's length, so nothing past it is read.
UINT16 GetIfrStorageWidth(const UINT8 *op, UINT32 length);

// Value compared by the first EQ_ID_VAL inside the innermost SUPPRESS_IF
// that is still open at `position`, walking from `op` (a SUPPRESS_IF) over
// at most `available` bytes; 0xFFFF when there is none.
UINT16 GetSuppressIfValue(const UINT8 *op, const UINT8 *position, UINTN available);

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

// The first forms package of a package list that starts with a FORM_SET, as
// a new pool copy (*size its bytes). EFI_NOT_FOUND when the list has none;
// a damaged list (a package running past the list) is EFI_VOLUME_CORRUPTED.
EFI_STATUS GetHiiFormPackage(EFI_HII_HANDLE handle, UINT8 **package, UINT64 *size);
// Class and subclass of a form set from its class and subclass GUID
// op-codes at form-set level; 0 each when absent.
VOID GetFormSetClass(const UINT8 *package, UINT64 size, UINT16 *classId, UINT16 *subClass);

// The graphical setup's page nodes: not built, so no engine page has a
// node (null) and rebinding has nothing to do.
VOID *FindAdvancedPageNode(UINT32 enginePage);
VOID RebindAdvancedPageItems(const VOID *pageList);

// Re-reads a question's value from its storage into the working cache.
// Storage routing is not built: it counts the call and succeeds.
extern UINT32 gRefreshedControlCount;
EFI_STATUS RefreshControlFromStorage(const CONTROL_INFO *control);

// Forgets protocol pointers kept by the lookups (at teardown).
VOID ReleaseFormSeams();
VOID ForgetDevicePathToText();
