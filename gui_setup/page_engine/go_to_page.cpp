// GoToPage: one page tree shown in the page layer, its widgets built the
// first time, the focus lists refilled when the page changes, the page
// timer following the page shown (see page_engine.h).
#include "dialogs_seams.h"
#include "gui_page_operations.h"
#include "gui_application.h"
#include "page_engine.h"
#include "page_kinds.h"
#include "password_dialog_seams.h"
#include "pointer_listener.h"
#include "root_controller.h"
#include "screen_compositor.h"
#include "start_page_seams.h"
#include "timer_service.h"
#include "tooltip.h"
#include "view_node.h"
#include "widget_factory.h"

// Showing a page starts with a search of the page layer for a view carrying the page's identity;
// widgets are made when there is none. Pending refresh levels are then applied, and the focus, the
// page timer and the compositor's context move to the page's view. GoToPage raises the switch flag
// for the time of this work, because the redraw reads it to fill the focus lists again.
// ResetPageEngine empties the state.
PAGE_NODE *gShownPage;
PAGE_NODE *gCurrentPage;
PAGE_ITEM_DESCRIPTOR *gCurrentItem;
PAGE_NODE *gCurrentTabPage;
UINT32 gCurrentPageId;
UINT8 gPageSwitchPending;

namespace {

// One second of the timer service's 100-ms ticks.
constexpr INT32 kPageTimerTicks = 10;

// Tells a real change of page from showing the same built page again; 0 matches no built page.
INT32 gLastShownIdentity;
UINT32 gPageTimerSlot;
// Slot 0 is a valid slot, so this flag and not the index says whether a timer is held.
BOOLEAN gPageTimerClaimed;

CViewNode *PageLayer() { return gRootController != nullptr ? gRootController->GetView() : nullptr; }

CViewNode *FindBuiltPage(INT32 identity) {
  CViewNode *layer = PageLayer();
  if (layer == nullptr || identity == 0) return nullptr;
  for (CViewNode *child = layer->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    if (child->GetId() == identity) return child;
  }
  return nullptr;
}

// The first call with a view takes the first inactive slot; later calls change only the slot's
// view, so its count runs on. With every slot in use nothing is claimed and the next call tries
// again.
VOID FollowWithPageTimer(PAGE_NODE *page, CViewNode *view) {
  CTimerService *timers = gTimerService != nullptr ? gTimerService : CTimerService::GetInstance();
  if (timers == nullptr || view == nullptr) return;
  if (!gPageTimerClaimed) {
    for (UINT32 i = 0; i < kGuiTimerCount; i++) {
      if (timers->viewTimers[i].active) continue;
      timers->viewTimers[i] = VIEW_TIMER{1, view, kPageTimerTicks, kPageTimerTicks, 0};
      gPageTimerSlot = i;
      gPageTimerClaimed = TRUE;
      return;
    }
    return;
  }
  if (page != gShownPage) timers->viewTimers[gPageTimerSlot].view = view;
}

}  // namespace

VOID GoToPage(PAGE_NODE *page, PAGE_ITEM_DESCRIPTOR *focus) {
  if (page == nullptr) return;
  CGuiApplication *app = CGuiApplication::GetInstance();
  // The tooltip of the page left behind does not stay over the new one.
  if (gRootController != nullptr && gRootController->tooltip != nullptr) {
    if (CViewNode *tip = gRootController->tooltip->GetView()) {
      tip->SetVisible(0);
      tip->MarkDirty();
    }
  }
  gPageSwitchPending = 0;
  INT32 identity = PageIdentity(page);
  CViewNode *built = FindBuiltPage(identity);
  if (built == nullptr) {
    CreatePageWidgets(page);
    InitPageWidgets(page, 1);
    gPageSwitchPending = 1;
  } else {
    built->BringToFront();
    // The same page shown again leaves the flag at 0, so the focus lists and the pointer capture
    // are kept.
    if (identity != gLastShownIdentity) gPageSwitchPending = 1;
  }
  if (gPageSwitchPending && app != nullptr) {
    app->CancelPointerCapture();
    // Must come before the redraw, which registers widgets again while the flag is set.
    app->ClearFocusLists();
  }
  RedrawPageTree(page);
  // Read after the redraw, since a page node at the recreate level gets a new widget there.
  CViewNode *view = NodeView(page);
  FollowWithPageTimer(page, view);
  if (HasDescriptor(focus)) {
    PAGE_NODE *target = FindPageNodeByItem(focus, page);
    CViewNode *targetView = NodeView(target);
    if (targetView != nullptr && app != nullptr) app->SetFocusedView(targetView);
  }
  if (app != nullptr) {
    for (CKeyListener *listener : app->keyListeners) {
      if (listener != nullptr) (void)listener->GetFocused();
    }
  }
  if (built != nullptr && gPageSwitchPending && view != nullptr) view->Invalidate();
  if (gScreenCompositor != nullptr) gScreenCompositor->focusContext = view;
  gShownPage = page;
  gPageSwitchPending = 0;
  gLastShownIdentity = identity;
}

VOID ResetPageEngine() {
  // The slot is freed while its index is still known; the next claim can then take it.
  if (gPageTimerClaimed && gTimerService != nullptr) gTimerService->viewTimers[gPageTimerSlot] = VIEW_TIMER{};
  gPageTimerClaimed = FALSE;
  gPageTimerSlot = 0;
  gLastShownIdentity = 0;
  gShownPage = nullptr;
  gCurrentPage = nullptr;
  gCurrentItem = nullptr;
  gCurrentTabPage = nullptr;
  gCurrentPageId = 0;
  gPageSwitchPending = 0;
  if (gScreenCompositor != nullptr) gScreenCompositor->focusContext = nullptr;
}

const GUI_PAGE_OPERATIONS gGuiPageEngineOperations = {
    .GoToPage = [](PAGE_NODE *pageNode, PAGE_NODE *item) {
      // The caller passes a node, but the focus is looked up by descriptor from the page down; a
      // null item asks for no focus.
      GoToPage(pageNode, item != nullptr ? item->Descriptor : nullptr);
    },
    .CurrentPageNode = []() -> PAGE_NODE * { return gShownPage; },
    .GetItemType = [](PAGE_NODE *node) -> UINT32 { return node != nullptr ? node->ItemType : 0; },
    .GetFirstChild = [](PAGE_NODE *node) -> PAGE_NODE * { return node != nullptr ? node->FirstChild : nullptr; },
    .SetRefreshLevel = [](PAGE_NODE *node, UINT8 level) { RaiseRefreshLevel(node, level); },
    .RedrawPageTree = [](PAGE_NODE *node) { RedrawPageTree(node); },
};
