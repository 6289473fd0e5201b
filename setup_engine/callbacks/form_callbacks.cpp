// The callback-context stack, the state of one callback and the call into a
// driver's Config Access Callback (see form_callbacks.h).
#include "form_callbacks.h"

#include <cstring>

#include "action_request.h"
#include "driver_runtime.h"
#include "form_loading.h"
#include "form_seams.h"
#include "uefi/protocols/hii_database.h"

CALLBACK_CONTEXT_STACK gCallbackContextStack;
UINT64 gCallbackHiiHandle;
UINT32 gCallbackVariableIndex;
UINT8 *gControlOldValue;
UINT32 gControlOldValueSize;
CHAR16 *gControlNewString;
UINT8 gFormCallbackActive;
EFI_BROWSER_ACTION gCurrentBrowserAction;
UINT8 gDiscardRequested;

// Copies the top entry (or none) into gCallbackHiiHandle and
// gCallbackVariableIndex.
static VOID PublishTopContext() {
  CALLBACK_CONTEXT_STACK *stack = &gCallbackContextStack;
  if (stack->Depth == 0) {
    gCallbackHiiHandle = 0;
    gCallbackVariableIndex = 0;
    return;
  }
  gCallbackHiiHandle = stack->Entry[stack->Depth - 1].HiiHandle;
  gCallbackVariableIndex = stack->Entry[stack->Depth - 1].VariableIndex;
}

VOID ResetCallbackState() {
  ForgetControlEditValues();
  memset(&gCallbackContextStack, 0, sizeof(gCallbackContextStack));
  gCallbackHiiHandle = 0;
  gCallbackVariableIndex = 0;
  gFormCallbackActive = 0;
  gCurrentBrowserAction = 0;
  gDiscardRequested = 0;
}

// A non-null handle pushes (handle, index); a null handle pops. Pushes past
// CALLBACK_CONTEXT_DEPTH only count, so the matching pops undo nothing
// else; a pop of an empty stack leaves it empty.
VOID PushCallbackContext(UINT64 hiiHandle, UINT32 variableIndex) {
  CALLBACK_CONTEXT_STACK *stack = &gCallbackContextStack;
  if (hiiHandle != 0) {
    if (stack->Depth == CALLBACK_CONTEXT_DEPTH) {
      stack->Overflow++;
      return;
    }
    stack->Entry[stack->Depth].HiiHandle = hiiHandle;
    stack->Entry[stack->Depth].VariableIndex = variableIndex;
    stack->Depth++;
  } else if (stack->Overflow != 0) {
    stack->Overflow--;
    return;
  } else if (stack->Depth != 0) {
    stack->Depth--;
  }
  PublishTopContext();
}

// The Config Access protocol on the driver handle that registered the
// package list `hiiHandle`.
static EFI_STATUS LocateConfigAccess(UINT64 hiiHandle, EFI_HII_CONFIG_ACCESS_PROTOCOL **access) {
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  EFI_STATUS status =
      gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database));
  if (EFI_ERROR(status)) {
    return status;
  }
  EFI_HANDLE driver = nullptr;
  status = database->GetPackageListHandle(
      database, reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(hiiHandle)), &driver);
  if (EFI_ERROR(status)) {
    return status;
  }
  status = gBS->HandleProtocol(driver, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, reinterpret_cast<VOID **>(access));
  if (!EFI_ERROR(status) && (*access == nullptr || (*access)->Callback == nullptr)) {
    status = EFI_UNSUPPORTED;
  }
  return status;
}

// Runs the driver's Callback with gConfigCallOut, gFormCallbackActive and
// gCurrentBrowserAction set (each restored afterwards), then applies the
// pending form updates and the driver's action request.
EFI_STATUS CallConfigAccessCallback(UINT64 hiiHandle, UINT16 questionId, UINT8 type, EFI_IFR_TYPE_VALUE *value,
                                    EFI_BROWSER_ACTION action) {
  EFI_HII_CONFIG_ACCESS_PROTOCOL *access = nullptr;
  EFI_STATUS status = LocateConfigAccess(hiiHandle, &access);
  if (EFI_ERROR(status)) {
    return status;
  }
  BOOLEAN callOut = gConfigCallOut;
  UINT8 active = gFormCallbackActive;
  EFI_BROWSER_ACTION previousAction = gCurrentBrowserAction;
  gConfigCallOut = TRUE;
  gFormCallbackActive = 1;
  gCurrentBrowserAction = action;
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  status = access->Callback(access, action, questionId, type, value, &request);
  gConfigCallOut = callOut;
  gFormCallbackActive = active;
  gCurrentBrowserAction = previousAction;
  if (EFI_ERROR(status)) {
    return status;
  }
  ApplyPendingFormUpdates();
  if (request != EFI_BROWSER_ACTION_REQUEST_NONE) {
    return HandleActionRequest(request);
  }
  return EFI_SUCCESS;
}
