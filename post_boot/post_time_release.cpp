// The post-time library's teardown: each unit's lists, events, tables and
// kept secrets go, and its state is put back as at load.
#include "post_time_release.h"

#include "boot_hotkeys.h"
#include "boot_launch.h"
#include "boot_manager_actions.h"
#include "boot_menu.h"
#include "boot_options.h"
#include "boot_priority_options.h"
#include "driver_health.h"
#include "hdd_security.h"
#include "logo.h"
#include "page_helpers.h"
#include "post_flow.h"
#include "popups.h"
#include "post_hotkeys.h"
#include "post_manager.h"
#include "post_popups.h"
#include "post_screen.h"
#include "question_controls.h"
#include "screen_buffer.h"
#include "text_setup.h"

// Tears the library down by calling each unit's own release or reset in turn. No result is
// checked, so a step cannot report failure to the caller. The flow state goes first and the screen
// buffers last, after the text setup, the popups and the sign-on state.
VOID ReleasePostTime() {
  ResetPostFlowState();
  DestroyTextSetupApplication();
  RemoveDateTimeControlOverrides();
  ResetTextSetupLayout();
  ResetControlCallbackData();
  ReleasePostPopups();
  ResetMessageBoxState();
  FreePageHistory();
  FreeBootMenuList();
  // The choice and cursor are plain values, zeroed directly once the list is freed so that no old
  // position remains.
  gBootMenuChoice = 0;
  gBootMenuCursor = 0;
  gBootMenuCursorRow = 0;
  CloseShellNotifications();
  FreeDeletedOptions();
  FreeDriverHealthNodes();
  ForgetPriorityStrings();
  ClearBootOptionHotkeys();
  FreeLoadOptions();
  ReleaseHddSecDevices();
  RemoveHddCheckMarkers();
  RemoveBgrtTable();
  ResetLogoPlacement();
  ReleasePostManagerState();
  ResetSignOnState();
  ResetPostMessageArea();
  FreeScreenBuffers();
}
