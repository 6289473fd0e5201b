// What each action request of a form callback does (see action_request.h).
#include "action_request.h"

#include "action_request_seams.h"
#include "form_callbacks.h"
#include "form_seams.h"

// Reset, submit and exit open the graphical confirmations; the form
// requests save or reload the current page first, and the exits then ask
// to leave it. Unknown requests do nothing. The results of the page save,
// reload and exit do not change the answer to the driver.
EFI_STATUS HandleActionRequest(EFI_BROWSER_ACTION_REQUEST request) {
  UINT32 page = gCurrentEnginePage;
  switch (request) {
    case EFI_BROWSER_ACTION_REQUEST_RESET:
      ConfirmResetWithoutSaving();
      break;
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
      ConfirmSaveAndExit();
      break;
    case EFI_BROWSER_ACTION_REQUEST_EXIT:
      ConfirmExitWithoutSaving();
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
      SavePageQuestions(page);
      ConfirmPostRequestExit(0);
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
      gDiscardRequested = 1;
      LoadPageQuestions(page);
      ConfirmPostRequestExit(0);
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
      SavePageQuestions(page);
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
      gDiscardRequested = 1;
      LoadPageQuestions(page);
      break;
    default:
      break;
  }
  ClearVisitedPages();
  return EFI_SUCCESS;
}
