// The timed refresh of questions with a refresh interval, once a page-timer
// tick (see page_engine.h).
#include "advanced_menu_seams.h"
#include "display_texts.h"
#include "form_callbacks.h"
#include "gui_application.h"
#include "ifr_scope_walk.h"
#include "page_engine.h"
#include "page_kinds.h"
#include "question_storage.h"
#include "view_node.h"
#include "widget_factory.h"

UINT8 gGuiIdleFlag = 1;

namespace {

constexpr UINT16 kMonitorTabForm = 10013;
constexpr UINT16 kRefreshActionValue = 11;

UINT32 RefreshInterval(const CONTROL_INFO *control) {
  return (control->Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT;
}

// The board pointer's busy query (+152): true holds the refresh back.
BOOLEAN PointerBusy() {
  CGuiApplication *app = gGuiApplication;
  BOARD_POINTER_PROTOCOL *pointer =
      app != nullptr && app->pointerReader != nullptr ? app->pointerReader->pointerDevice : nullptr;
  return pointer != nullptr && pointer->IsBusy != nullptr && pointer->IsBusy();
}

BOOLEAN RefreshesAgainstAction(const CONTROL_INFO *control) {
  if (control->Condition == 0 || control->Statement == 0) return FALSE;
  const UINT8 *condition = reinterpret_cast<const UINT8 *>(control->Condition);
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
  return GetSuppressIfValue(condition, statement, IfrBytesAvailable(condition)) == kRefreshActionValue;
}

// The countdown a node starts again with after it refreshed.
UINT8 ReloadCountdown(const PAGE_ITEM_DESCRIPTOR *descriptor, const CONTROL_INFO *control) {
  UINT32 interval = RefreshInterval(control);
  UINT16 type = ControlType(control);
  UINT32 ticks;
  if (type == CONTROL_TYPE_DATE || type == CONTROL_TYPE_TIME) {
    ticks = interval / 5;
  } else if (type == CONTROL_TYPE_ACTION) {
    ticks = interval;
  } else {
    ticks = descriptor->RefreshInterval != 0 ? descriptor->RefreshInterval : interval / 10;
  }
  return UINT8(ticks < 0xFF ? ticks : 0xFF);
}

// One node's refresh by kind; FALSE when it was skipped or failed.
BOOLEAN RefreshNode(PAGE_NODE *node, CONTROL_INFO *control, BOOLEAN *fired, BOOLEAN *fetched, BOOLEAN *changed) {
  PAGE_ITEM_DESCRIPTOR *descriptor = node->Descriptor;
  UINT16 type = ControlType(control);
  BOOLEAN interactive = (control->Flags & CONTROL_FLAG_INTERACTIVE) != 0;
  if (descriptor->Kind == ENGINE_KIND_SYSTEM_INFO) {
    if (!gGuiIdleFlag || gValueChangeInProgress || PointerBusy()) return FALSE;
    CViewNode *view = NodeView(node);
    if (view != nullptr && view->IsOnScreen()) {
      RaiseRefreshLevel(node, REFRESH_VALUE);
      *changed = TRUE;
    }
    return TRUE;
  }
  if (type == CONTROL_TYPE_ACTION && RefreshesAgainstAction(control)) {
    if (interactive) (void)SendControlOtherCallback(control, control->QuestionId);
    PAGE_NODE *row = node->Parent;
    PAGE_NODE *previous = row != nullptr ? row->Previous : nullptr;
    for (PAGE_NODE *child = previous != nullptr ? previous->FirstChild : nullptr; child != nullptr; child = child->Next) {
      RaiseRefreshLevel(child, REFRESH_VALUE);
    }
    RaiseRefreshLevel(node, REFRESH_VALUE);
    *fired = TRUE;
    return TRUE;
  }
  BOOLEAN ownInterval = descriptor->RefreshInterval != 0;
  if (ownInterval && (type == CONTROL_TYPE_POPUPSEL || type == CONTROL_TYPE_CHECKBOX || type == CONTROL_TYPE_POPUP_STRING)) {
    if (gSelectedTabFormId == kMonitorTabForm && PointerBusy()) return FALSE;
    if (!gGuiIdleFlag) return FALSE;
    // A retrieve, not a change: the driver gives its value and nothing is
    // taken as the user's choice.
    if (interactive && type != CONTROL_TYPE_POPUP_STRING) {
      SaveControlOldValue(nullptr);
      (void)CallControlCallback(control, control->QuestionId, 0, CALLBACK_KIND_RETRIEVE);
    }
    *fetched = TRUE;
    return TRUE;
  }
  // Date and time show the clock itself; every other question has its
  // stored value read again. Nothing is written.
  if (type == CONTROL_TYPE_DATE || type == CONTROL_TYPE_TIME) return TRUE;
  return !EFI_ERROR(RefreshControlFromStorage(control));
}

}  // namespace

VOID TickTimedRefresh(PAGE_NODE *node, BOOLEAN *changed) {
  if (node == nullptr || changed == nullptr) return;
  PAGE_ITEM_DESCRIPTOR *descriptor = node->Descriptor;
  BOOLEAN timed = FALSE;
  CONTROL_INFO *control = nullptr;
  if (HasDescriptor(descriptor) && descriptor->Source == PAGE_SOURCE_ENGINE &&
      (descriptor->Kind == ENGINE_KIND_VALUE || descriptor->Kind == ENGINE_KIND_SYSTEM_INFO)) {
    control = DescriptorControl(descriptor);
    // Only questions with a refresh interval of their own (or lines given
    // one) are refreshed.
    timed = control != nullptr && (RefreshInterval(control) != 0 || descriptor->RefreshInterval != 0);
  }
  if (timed && descriptor->RefreshCountdown != 0) descriptor->RefreshCountdown--;
  if (timed && descriptor->RefreshCountdown == 0) {
    descriptor->RefreshCountdown = ReloadCountdown(descriptor, control);
    BOOLEAN fired = FALSE, fetched = FALSE;
    if (RefreshNode(node, control, &fired, &fetched, changed)) {
      *changed = TRUE;
      PAGE_NODE *row = node->Parent;
      if (gGuiIdleFlag && (fired || fetched) && gCurrentPage == gAdvancedModeRoot) {
        RefreshRowNode(row, TRUE);
        if (node->KeyId == ROW_KEY_ONE_OF_VALUE && node->DataType != 0) RaiseRefreshLevel(node, REFRESH_RELOAD);
        MarkOptionNodesForRebuild(node);
      } else {
        RefreshRowNode(row, fired);
      }
    }
  }
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) TickTimedRefresh(child, changed);
}
