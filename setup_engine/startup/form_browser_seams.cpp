// Stand-ins for the Form Browser 2 instance (see form_browser_seams.h).
#include "form_browser_seams.h"

#include "driver_runtime.h"
#include "engine_utility.h"

// Supplies a browser interface whose two members return fixed statuses without reading their
// arguments, and a removal routine that works handle by handle. The removal does not spare
// gFormBrowser, so start-up runs it before installing the engine's own instance.
static EFI_STATUS EFIAPI FormBrowserSendForm(const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *, UINTN, EFI_GUID *,
                                             EFI_FORM_ID, const EFI_SCREEN_DESCRIPTOR *,
                                             EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

static EFI_STATUS EFIAPI FormBrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *, EFI_STRING, BOOLEAN,
                                             const EFI_GUID *, const CHAR16 *) {
  return EFI_NOT_READY;
}

EFI_FORM_BROWSER2_PROTOCOL gFormBrowser = {FormBrowserSendForm, FormBrowserCallback};

EFI_STATUS RemoveOtherFormBrowsers() {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  EFI_STATUS status = gBS->LocateHandleBuffer(ByProtocol, &EFI_FORM_BROWSER2_PROTOCOL_GUID, nullptr, &count, &handles);
  if (status == EFI_NOT_FOUND) return EFI_SUCCESS;  // none to remove
  if (EFI_ERROR(status)) return status;
  for (UINTN i = 0; i < count; i++) {
    VOID *instance = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &EFI_FORM_BROWSER2_PROTOCOL_GUID, &instance))) continue;
    // UninstallProtocolInterface matches the handle and the interface pointer together, hence the
    // look-up just before.
    EFI_STATUS removed = gBS->UninstallProtocolInterface(handles[i], &EFI_FORM_BROWSER2_PROTOCOL_GUID, instance);
    // A failure is kept but does not stop the loop: if the second of three handles fails, the
    // third is still tried.
    if (EFI_ERROR(removed)) status = removed;
  }
  FreePoolAndClear(&handles);
  return status;
}
