// The " Unrecoverable Error" report of the form model's limits.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_seams.h"
#include "form_tables.h"
#include "post_flow_seams.h"
#include "uefi/protocols/simple_text_out.h"

namespace {

// Member 11 of the post manager: an information box closed by a timer
// after `seconds`.
constexpr UINTN kPostManagerInfoBox = 11;
typedef EFI_STATUS(EFIAPI *POST_MANAGER_INFO_BOX)(const CHAR16 *title, const CHAR16 *message, UINTN seconds,
                                                  EFI_EVENT *timer);

// The installed post manager's information box; EFI_NOT_FOUND without one.
EFI_STATUS ShowInfoBox(const CHAR16 *title, const CHAR16 *message, UINTN seconds) {
  auto box = InstalledPostManagerMemberAs<POST_MANAGER_INFO_BOX>(kPostManagerInfoBox);
  if (box == nullptr) return EFI_NOT_FOUND;
  // The box closes its timer itself.
  EFI_EVENT timer = nullptr;
  return box(title, message, seconds, &timer);
}

}  // namespace

// Shows the box through the post-manager's information box, closed after
// 20 seconds; without one, writes title and message to the console output.
VOID ShowFatalSetupError(const CHAR16 *message) {
  if (message == nullptr) {
    return;
  }
  gFatalSetupErrorCount++;
  if (!EFI_ERROR(ShowInfoBox(u" Unrecoverable Error", message, 20))) {
    return;
  }
  if (gST == nullptr || gST->ConOut == nullptr) {
    return;
  }
  CHAR16 line[160];
  FormatUnicodeString(line, sizeof(line) / sizeof(line[0]), u"%s: %s\r\n", u" Unrecoverable Error", message);
  gST->ConOut->OutputString(gST->ConOut, line);
}
