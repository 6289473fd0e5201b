// The widget factory: the class a node's item type names, created under
// the view it is given (see widget_factory.h).
#include "widget_factory.h"

#include "animated_page_container.h"
#include "box_item_seams.h"
#include "brax_setup_page_container.h"
#include "button_item_seams.h"
#include "check_box_item_seams.h"
#include "date_time_items_seams.h"
#include "edit_box_item_seams.h"
#include "horizontal_list_container.h"
#include "label_item.h"
#include "one_of_item_seams.h"
#include "option_list_seams.h"
#include "page_container.h"
#include "page_kinds.h"
#include "root_controller.h"
#include "setup_item_row_seams.h"
#include "vertical_list_container.h"
#include "view_node.h"

namespace {

// Turns a node's item type into a live widget, returned as an untyped pointer. CreateItemWidget
// picks the class, and Create builds it under the parent view and gives up the construction
// reference, so that the view's own reference keeps the widget alive. The bare view type takes
// another path: BareView ignores the parent and returns a CViewNode, not a CWidget, so a caller
// must check the item type before casting the result.
template <typename CLASS>
VOID *Create(CViewNode *parent) {
  CLASS *widget = new CLASS(parent);
  if (widget == nullptr) return nullptr;
  // Without a view nothing would hold the widget after the Release below, so it is deleted and
  // reported as null, like a failed allocation.
  if (widget->GetView() == nullptr) {
    delete widget;
    return nullptr;
  }
  // The view keeps the other reference.
  widget->Release();
  // The cast to CWidget fixes which base address goes into the VOID pointer; callers must cast
  // back to CWidget and not to the concrete class.
  return static_cast<CWidget *>(widget);
}

VOID *BareView() {
  CViewNode *view = new CViewNode(nullptr);
  if (view == nullptr) return nullptr;
  // Without a root controller the view keeps the size its constructor gave it.
  CRootController *root = gRootController;
  if (root != nullptr) {
    view->SetWidth(INT32(root->screenWidth));
    view->SetHeight(INT32(root->screenHeight));
  }
  return view;
}

}  // namespace

VOID *CreateItemWidget(PAGE_NODE *node, CViewNode *parent) {
  if (node == nullptr) return nullptr;
  switch (node->ItemType) {
    case GUI_ITEM_LABEL: return Create<CLabelItem>(parent);
    case GUI_ITEM_BUTTON: return Create<CButtonItem>(parent);
    case GUI_ITEM_CHECK_BOX: return Create<CCheckBoxItem>(parent);
    case GUI_ITEM_OPTION_LIST: return Create<COptionList>(parent);
    case GUI_ITEM_EDIT_BOX: return Create<CEditBoxItem>(parent);
    case GUI_ITEM_BARE_VIEW: return BareView();
    case GUI_ITEM_ONE_OF: return Create<COneOfItem>(parent);
    case GUI_ITEM_DATE: return Create<CDateItem>(parent);
    case GUI_ITEM_TIME: return Create<CTimeItem>(parent);
    case GUI_ITEM_BOX: return Create<CBoxItem>(parent);
    case GUI_ITEM_SETUP_ROW: return Create<CSetupItemRow>(parent);
    case GUI_ITEM_PAGE_CONTAINER: return Create<CPageContainer>(parent);
    case GUI_ITEM_VERTICAL_LIST: return Create<CVerticalListContainer>(parent);
    case GUI_ITEM_HORIZONTAL_LIST: return Create<CHorizontalListContainer>(parent);
    case GUI_ITEM_ANIMATED_PAGE_CONTAINER: return Create<CAnimatedPageContainer>(parent);
    case GUI_ITEM_SETUP_PAGE_CONTAINER: return Create<CBraxSetupPageContainer>(parent);
    default: return nullptr;
  }
}
