// The " Unrecoverable Error" report of the form model's limits.
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_seams.h"
#include "form_tables.h"
#include "uefi/protocols/simple_text_out.h"

// Shows the box through the post-manager's information box, closed after
// 20 seconds; without one, writes title and message to the console output.
VOID ShowFatalSetupError(const CHAR16 *message) {
  if (message == nullptr) {
    return;
  }
  gFatalSetupErrorCount++;
  if (!EFI_ERROR(PostMgrShowInfoBox(u" Unrecoverable Error", message, 20))) {
    return;
  }
  if (gST == nullptr || gST->ConOut == nullptr) {
    return;
  }
  CHAR16 line[160];
  FormatUnicodeString(line, sizeof(line) / sizeof(line[0]), u"%s: %s\r\n", u" Unrecoverable Error", message);
  gST->ConOut->OutputString(gST->ConOut, line);
}
