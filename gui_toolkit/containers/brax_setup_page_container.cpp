#include "brax_setup_page_container.h"

#include "container_support.h"
#include "post_input.h"
#include "view_controller.h"
#include "scrolled_list.h"
#include "view_node.h"

namespace {

// Active paths are short; a bound keeps a linked loop from hanging the walk.
constexpr UINT32 kActivePathLimit = 256;

}  // namespace

CBraxSetupPageContainer::CBraxSetupPageContainer(CViewNode *parent) : CPageContainer(parent) {
  SetTypeTag(&kBraxSetupPageContainerType);
}

CViewNode *CBraxSetupPageContainer::FindHorizontalList() {
  for (CViewNode *c = view->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (ViewIsKindOf(c, &kHorizontalListContainerType)) return c;
  }
  return nullptr;
}

// When the focus went into a page inside this one, the context of the view
// at the end of its active path is what the callback is told about.
VOID CBraxSetupPageContainer::ReportFocusedItem() {
  CViewNode *active = view->GetActiveChild();
  if (!ViewIsKindOf(active, &kPageContainerType)) return;
  CViewNode *end = active;
  for (UINT32 depth = 0; depth < kActivePathLimit && end->GetActiveChild() != nullptr; ++depth) {
    end = end->GetActiveChild();
  }
  CWidget *item = WidgetOfView(end);
  CallCallback(kPageCallbackFocusHelp, item != nullptr ? item->GetCallbackContext() : nullptr);
}

VOID CBraxSetupPageContainer::HandleEvent(UINT32 code) {
  if (IgnoresEvents()) return;
  switch (code) {
    case GUI_EVENT_PREVIOUS_LEFT:
    case GUI_EVENT_NEXT_RIGHT:
      if (CViewNode *strip = FindHorizontalList()) {
        strip->HandleAction(code == GUI_EVENT_PREVIOUS_LEFT ? ENGINE_ACTION_LEFT : ENGINE_ACTION_RIGHT);
      }
      return;
    case GUI_EVENT_TAB:
      view->PostEvent(code);
      return;
    case GUI_EVENT_FOCUS_GAINED:
      TakeFocusEvent(view, TRUE);
      ReportFocusedItem();
      return;
    default:
      return;
  }
}
