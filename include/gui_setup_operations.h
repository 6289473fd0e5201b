// GUI_SETUP_OPERATIONS: what the setup engine and the post-time library
// call of the graphical setup, which sits above them. The graphical setup
// fills one table and the driver hands it over at start
// (SetGuiSetupOperations, setup_engine.h); until then the calls find no
// graphical setup.
#pragma once

#include "uefi/uefi.h"

struct GUI_SETUP_OPERATIONS {
  // The graphical setup's entry (post timer closed, setup marked running
  // around one session); the session's status.
  EFI_STATUS (*RunGraphicalSetup)();
  // Once a boot: the setup-entered notification and HOOK_ENTERING_SETUP.
  VOID (*BeginSetupEntry)();
  // The opener of the confirmation-request table row of `code`.
  VOID (*RunConfirmRequest)(UINT16 code);
  // After a form set was parsed again: the built pages take the new page
  // and control records.
  VOID (*RebindAdvancedPageItems)(const VOID *pageList);
  // The built page node of an engine page number; null when none was built.
  VOID *(*FindAdvancedPageNode)(UINT32 enginePage);
  // Opens an engine page in the advanced-mode menu (after a form set was
  // loaded while setup runs); the page node, null when there is none.
  VOID *(*OpenAdvancedPage)(UINT32 enginePage);
};
