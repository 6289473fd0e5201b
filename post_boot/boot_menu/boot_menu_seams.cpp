// Seam for the post manager's box services, the setup entry and the
// launch, built on other branches: the message box is the text-mode box,
// the setup entry raises its hook once, and a launch records the entry and
// answers the status set for it.
#include "boot_menu_seams.h"

#include "hook_table.h"
#include "hooks.h"
#include "post_popups.h"

UINT32 gBootMenuLaunchCount;
UINT16 gBootMenuLaunches[32];
EFI_STATUS gBootMenuLaunchResult[32];

EFI_STATUS ShowMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  return PopupMessageBox(title, message, type, result);
}

VOID BeginSetupEntry() {
  static BOOLEAN done;
  if (done) return;
  done = TRUE;
  CallHook(HOOK_ENTERING_SETUP, nullptr);
}

EFI_STATUS LaunchBootOptionByIndex(UINTN entry) {
  if (gBootMenuLaunchCount < 32) gBootMenuLaunches[gBootMenuLaunchCount] = static_cast<UINT16>(entry);
  gBootMenuLaunchCount++;
  return entry < 32 ? gBootMenuLaunchResult[entry] : EFI_NOT_FOUND;
}

UINT8 gStayInSetup;
UINT32 gFileLaunchCount;
CHAR16 gFileLaunches[8][40];
UINT32 gFileLaunchFailures = 0xFFFFFFFF;

VOID RequestFullTextRedraw() {}
VOID RestoreTextSetupLayout() {}
VOID RunConfirmRequest(UINT16) {}
VOID RefreshDiskSecurityRecord(UINT16) {}

EFI_STATUS LaunchFvFileByGuid(const EFI_GUID *) { return EFI_NOT_FOUND; }

EFI_STATUS LaunchFileFromAnyVolume(const CHAR16 *path) {
  UINT32 call = gFileLaunchCount++;
  if (call < 8) {
    UINTN i = 0;
    for (; path != nullptr && path[i] != 0 && i < 39; i++) gFileLaunches[call][i] = path[i];
    gFileLaunches[call][i] = 0;
  }
  return call < gFileLaunchFailures ? EFI_NOT_FOUND : EFI_SUCCESS;
}
