// setup-sim's setup session at post time (see sim_setup_entry.h).
#include "sim_setup_entry.h"

#include "boot_manager_actions.h"
#include "boot_menu.h"
#include "confirm_requests.h"
#include "boot_options.h"
#include "boot_priority_options.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "post_flow.h"
#include "setup_engine.h"
#include "session.h"
#include "sim_setup_ui.h"
#include "startup.h"
#include "uefi/hii/ifr.h"
#include "variable_cache.h"
#include "varstore_routing.h"

bool gSimTextSetupAtPost = false;

VOID SimBuildPriorityQuestions() {
  // Without the post flow the boot manager has not listed the options yet.
  if (gBootOptionCount == 0 && gDriverOptionCount == 0) {
    EFI_STATUS status = EnumerateLoadOptions();
    if (EFI_ERROR(status)) ReportEngineFailure("boot option enumeration", status);
  }
  // The counts the boot manager wrote at its enumeration, which may have
  // come after the cache was loaded: the pages' conditions read them.
  const UINT32 counts[] = {VARIABLE_INDEX_BOOT_OPTION_COUNT, VARIABLE_INDEX_BOOT_ENTRY_COUNT,
                          VARIABLE_INDEX_DRIVER_OPTION_COUNT};
  for (UINT32 index : counts) {
    if (gVariableCache == nullptr || index >= gVariableCacheEntries) continue;
    EFI_STATUS status = ReloadCachedVariable(index);
    if (EFI_ERROR(status)) ReportEngineFailure("boot manager count reload", status);
  }
  UINT32 pages = FinishedPageCount();
  for (UINT32 number = 1; number < pages; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page))) continue;
    for (UINT32 i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control == nullptr || control->Statement == 0) continue;
      const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
      BOOLEAN bootOrder = control->VariableIndex == VARIABLE_INDEX_BOOT_ORDER;
      if (op[0] != EFI_IFR_ONE_OF_OP || (!bootOrder && control->VariableIndex != VARIABLE_INDEX_DRIVER_ORDER)) {
        continue;
      }
      // The question's offset is two bytes an order position.
      UINT32 position = GetIfrVariableOffset(op) / 2;
      EFI_STATUS status = bootOrder ? BuildBootPriorityOptions(control, position)
                                    : BuildDriverPriorityOptions(control, position);
      if (EFI_ERROR(status)) ReportEngineFailure("priority question options", status);
    }
  }
}

EFI_STATUS SimRunSetupSession(SimSetupOutcome *outcome) {
  *outcome = SimSetupOutcome::kLeft;
  if (gPostState == 6) {
    // The boot menu asked for at post comes first; a boot that starts an
    // operating system never returns, and after boots that failed (or
    // "Enter Setup") the session goes on into setup.
    gSetupRequested = 0;
    EFI_STATUS status = ShowBootMenuAtPost();
    if (EFI_ERROR(status)) ReportEngineFailure("boot menu at post", status);
    gSetupRequested = 1;
  }
  gPostState = 5;
  if (!gSimTextSetupAtPost) {
    // The driver's graphical setup, on the forms its first entry parses.
    return gGuiSetupOperations.RunGraphicalSetup();
  }
  GuiSetup().BeginSetupEntry();
  bool saved = false;
  EFI_STATUS status = RunSetupUi(&saved);
  if (saved) *outcome = SimSetupOutcome::kSaved;
  return status;
}
