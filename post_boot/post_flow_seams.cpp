// Seam for the post flow and the boot-flow table, built on other branches:
// the request variables are plain globals, a post line goes to ConOut, and
// the hook calls do nothing.
#include "driver_runtime.h"
#include "post_hotkeys.h"
#include "uefi/protocols/simple_text_out.h"

UINT8 gSetupRequested;
UINT32 gPendingBootFlow;
UINT16 gHotkeyBootOption;
UINT8 gBootMenuMessageShown;
// This board has no platform hotkeys; the list ends at once.
const PLATFORM_HOTKEY_MATCHER gPlatformHotkeyMatchers[] = {nullptr};

VOID PrintPostLine(const CHAR16 *text) {
  if (gST == nullptr || gST->ConOut == nullptr || text == nullptr) {
    return;
  }
  static const CHAR16 kNewLine[] = u"\r\n";
  (void)gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(text));
  (void)gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(kNewLine));
}

VOID SetBootFlowAction(UINT32, BOOT_FLOW_ACTION) {}
VOID NotifyQuietBootCancelled() {}
