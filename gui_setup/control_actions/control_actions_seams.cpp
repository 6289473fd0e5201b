// Seam for the control actions (see control_actions_seams.h).
#include "control_actions_seams.h"

#include "engine_pages.h"
#include "exit_actions_seams.h"

// Carries out an exit-request reference by passing its Element to RunGuiConfirmRequest; a missing
// record, no action flag or another kind gives FALSE, so nothing runs.
BOOLEAN RunControlAction(CONTROL_INFO *control, PAGE_ITEM_DESCRIPTOR *) {
  DYNAMIC_LIST_INFO info = GetDynamicListInfo(control);
  if (info.Element == DYNAMIC_ELEMENT_NONE || info.Record == nullptr) return FALSE;
  if ((info.Flags & DYNAMIC_LIST_ACTION) == 0 || info.Kind != DYNAMIC_LIST_EXIT_REQUESTS) return FALSE;
  RunGuiConfirmRequest(info.Element);
  return TRUE;
}
