// The popup boot menu: the boot-menu list's enabled entries and "Enter
// Setup" shown through the post manager's popup menu.
#include <cstring>

#include "boot_menu.h"
#include "confirm_requests.h"
#include "boot_options.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "hook_table.h"
#include "hooks.h"
#include "popup_menu.h"
#include "post_flow_seams.h"
#include "post_hotkeys.h"
#include "post_manager.h"
#include "screen_buffer.h"
#include "setup_string_ids.h"
#include "text_setup.h"

// Shows the boot menu as a popup and turns the user's pick into global state. ShowBootMenuPopup
// prepares the text screen, builds one menu row per boot-menu item plus a last row for setup, and
// hands them to the post manager's popup. The row picked sets either gSetupRequested or
// gBootMenuChoice, which other code acts on. Once the popup has returned, whatever its status, the
// pending boot flow is cleared both in memory and in its variable.
extern UINT64 gSetupHiiHandle;

namespace {

bool NameIsEmpty(const CHAR16 *name) { return name == nullptr || name[0] == 0; }

VOID EndBootFlow() {
  gPendingBootFlow = 0;
  UINT32 flow = 0;
  // Boot-service access is the sole attribute, so the variable is volatile. A failed write is
  // reported and does not change the menu's result.
  EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootFlow"), const_cast<EFI_GUID *>(&BOOT_FLOW_VARIABLE_GUID),
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(flow), &flow);
  if (EFI_ERROR(status)) ReportEngineFailure("BootFlow write", status);
}

}  // namespace

UINT64 ShowBootMenuPopup(UINT64, UINT64) {
  VOID *interface = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&POST_MANAGER_PROTOCOL_GUID), nullptr, &interface);
  if (EFI_ERROR(status)) return status;
  gScreenColumns = kScreenMaxColumns;
  gScreenRows = kScreenMaxRows;
  status = SetTextModeForScreenSize();
  if (EFI_ERROR(status)) ReportEngineFailure("boot menu text mode", status);
  // Missing buffers end the menu, while a failed text mode or layout is merely reported.
  if (gScreenBuffer == nullptr) {
    status = InitScreenBuffers();
    if (EFI_ERROR(status)) return status;
  }
  ClearScreen();
  status = SetTextSetupLayout();
  if (EFI_ERROR(status)) ReportEngineFailure("boot menu layout", status);

  // The list may hold more items than the menu's 16-bit count can carry.
  const UINT16 entries = gBootMenuItemCount < 0xFFFE ? static_cast<UINT16>(gBootMenuItemCount) : 0xFFFE;
  // The cap leaves room for the setup row: 0xFFFE entries give a count of 0xFFFF, and one more
  // would wrap to 0.
  const UINT16 count = static_cast<UINT16>(entries + 1);
  POST_MENU_ITEM *items = static_cast<POST_MENU_ITEM *>(AllocZeroedPool(count * sizeof(POST_MENU_ITEM)));
  if (items == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINT16 i = 0; i < entries; i++) {
    const CHAR16 *name = gBootMenuItems[i].Name;
    items[i].TextId = POST_MENU_TEXT_NOT_SHOWN;
    // Skipped items keep their row, marked as not shown, so a row number is also an index into
    // gBootMenuItems.
    if (IsBootOptionDisabledByIndex(gBootMenuItems[i].EntryIndex, FALSE, FALSE)) continue;
    if (NameIsEmpty(name) && gHideHiddenOptions != 0) continue;
    UINT64 id = NewHiiStringAllLanguages(gSetupHiiHandle, name != nullptr ? name : u"");
    if (id != HII_STRING_ID_NONE && id > POST_MENU_TEXT_NOT_SHOWN) items[i].TextId = static_cast<UINT16>(id);
  }
  // With 3 entries the rows 0 to 2 are boot items and row 3 is setup.
  items[entries].TextId = STR_ENTER_SETUP;

  gBootMenuChoice = 0;
  UINT16 selection = 0;
  // Through the protocol: the graphical setup replaces the member while it runs.
  auto popupMenu = PostManagerMember<POST_MGR_SHOW_POPUP_MENU>(POST_MANAGER_SHOW_POPUP_MENU);
  status = popupMenu(gSetupHiiHandle, STR_SELECT_BOOT_DEVICE, STR_BOOT_MENU_LEGEND, items, count, &selection);
  // EFI_ABORTED is an error status, so the block below is skipped and the choice stays 0.
  if (status == EFI_ABORTED) CallHook(HOOK_BEFORE_DEFAULT_BOOT, nullptr);
  if (!EFI_ERROR(status)) {
    if (selection == entries) {
      gSetupRequested = 1;
    } else if (selection < entries) {
      gBootMenuChoice = static_cast<UINT16>(gBootMenuItems[selection].EntryIndex);
    }
  }
  FreePoolAndClear(&items);
  EndBootFlow();
  return status;
}
