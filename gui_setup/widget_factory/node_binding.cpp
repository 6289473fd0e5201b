// Page subtrees given their widgets, and each widget bound to its node
// and loaded from it (see widget_factory.h).
#include "display_texts.h"
#include "engine_utility.h"
#include "item_action.h"
#include "page_kinds.h"
#include "root_controller.h"
#include "view_node.h"
#include "widget.h"
#include "widget_factory.h"

namespace {

// Gives a page tree its widgets and keeps each widget in step with its node. CreatePageWidgets
// builds them, then InitPageWidgets walks the same tree, binding descriptor, properties and
// callback on pass 1 and reloading data, text, focus and state on any other pass. node->Widget is
// untyped: for GUI_ITEM_BARE_VIEW it holds a CViewNode, otherwise a CWidget. NodeWidget therefore
// returns null for a bare view, and the bind and update functions skip it.
CWidget *NodeWidget(const PAGE_NODE *node) {
  return node != nullptr && node->ItemType != GUI_ITEM_BARE_VIEW ? static_cast<CWidget *>(node->Widget) : nullptr;
}

// Starts at 1 because an Identity of 0 marks a descriptor that has no number yet.
INT32 gNextPageIdentity = 1;

}  // namespace

CViewNode *NodeView(const PAGE_NODE *node) {
  if (node == nullptr || node->Widget == nullptr) return nullptr;
  if (node->ItemType == GUI_ITEM_BARE_VIEW) return static_cast<CViewNode *>(node->Widget);
  // NodeWidget cannot return null here: both of its null cases are handled above.
  return NodeWidget(node)->GetView();
}

CViewNode *ChildParentView(PAGE_NODE *node) {
  // The nearest ancestor with a widget places the children; a parent
  // without one (an item type that has no widget) passes them up.
  for (PAGE_NODE *up = node != nullptr ? node->Parent : nullptr; up != nullptr; up = up->Parent) {
    if (up->Widget == nullptr) continue;
    if (up->ItemType == GUI_ITEM_BARE_VIEW) return static_cast<CViewNode *>(up->Widget);
    CWidget *widget = NodeWidget(up);
    CViewNode *inner = widget->GetChildParentView();
    // A container's inner view is preferred, so that its layout arranges the children; a widget
    // without one takes them in its own view.
    return inner != nullptr ? inner : widget->GetView();
  }
  return gRootController != nullptr ? gRootController->GetView() : nullptr;
}

VOID ForgetPageIdentities() { gNextPageIdentity = 1; }

INT32 PageIdentity(const PAGE_NODE *page) {
  if (page == nullptr || !HasDescriptor(page->Descriptor)) return 0;
  // Numbers are given on first request and kept in the descriptor. The first page asked about gets
  // 1, the next 2, and asking again about the first still gives 1.
  if (page->Descriptor->Identity == 0) page->Descriptor->Identity = gNextPageIdentity++;
  return page->Descriptor->Identity;
}

VOID CreatePageWidgets(PAGE_NODE *node) {
  if (node == nullptr) return;
  // The node comes before its children because ChildParentView looks for an ancestor's widget. An
  // existing widget is kept, so a repeated call only fills in what is absent.
  if (node->Widget == nullptr) node->Widget = CreateItemWidget(node, ChildParentView(node));
  if (node->Widget != nullptr && IsPageContainerType(node->ItemType)) {
    if (CViewNode *view = NodeView(node)) view->SetId(PageIdentity(node));
  }
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) CreatePageWidgets(child);
}

VOID InitPageWidgets(PAGE_NODE *node, UINT32 pass) {
  if (node == nullptr) return;
  if (node->ItemType != GUI_ITEM_BARE_VIEW) {
    if (pass == 1) {
      BindNodeWidget(node);
    } else {
      ReloadNodeWidget(node);
    }
  }
  // Children are visited even under a bare view, which itself has nothing to bind or reload.
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) InitPageWidgets(child, pass);
}

VOID BindNodeWidget(PAGE_NODE *node) {
  CWidget *widget = NodeWidget(node);
  if (widget == nullptr) return;
  widget->SetCallbackContext(node->Descriptor);
  if (node->Properties != nullptr) widget->ApplyProperties(node->Properties);
  // Engine labels get the handler even without HasAction, since NodeTakesInput can let a prompt
  // such as a submenu take the focus.
  BOOLEAN enginePrompt = HasDescriptor(node->Descriptor) && node->Descriptor->Source == PAGE_SOURCE_ENGINE &&
                         node->ItemType == GUI_ITEM_LABEL;
  if (node->HasAction || enginePrompt) widget->SetCallback(ItemActionHandler);
}

VOID ReloadNodeWidget(PAGE_NODE *node) {
  CWidget *widget = NodeWidget(node);
  if (widget == nullptr) return;
  if (node->DataType != 0) {
    VOID *record = BuildNodeData(node);
    widget->SetDataType(INT32(node->DataType));
    widget->SetData(record);
  }
  // UpdateNodeState has to come after UpdateNodeEnabled: it ends by updating the focus
  // registration, which should see the new focusable setting.
  UpdateNodeValue(node);
  UpdateNodeEnabled(node);
  UpdateNodeState(node);
}

VOID UpdateNodeValue(PAGE_NODE *node) {
  CWidget *widget = NodeWidget(node);
  if (widget == nullptr || node->ValueType == 0) return;
  VOID *text = nullptr;
  UINT32 length = 0;
  // On failure the widget keeps the text it had.
  if (EFI_ERROR(GetControlDisplayText(node->Descriptor, &text, &length))) return;
  widget->SetValueType(INT32(node->ValueType));
  widget->SetValue(text, length);
}

// Expects a non-null node; UpdateNodeEnabled makes sure of that through its widget check. Table
// items are judged by kind and item type, engine items by their control's type and flags.
BOOLEAN NodeTakesInput(const PAGE_NODE *node) {
  const PAGE_ITEM_DESCRIPTOR *descriptor = node->Descriptor;
  if (!HasDescriptor(descriptor)) return FALSE;
  if (descriptor->Source == PAGE_SOURCE_TABLE) {
    // Tested before the item type, so even a button takes no input when its kind is inert or
    // arrow.
    if (descriptor->Kind == PAGE_KIND_INERT || descriptor->Kind == PAGE_KIND_ARROW) return FALSE;
    switch (node->ItemType) {
      case GUI_ITEM_BUTTON:
      case GUI_ITEM_CHECK_BOX:
      case GUI_ITEM_OPTION_LIST:
      case GUI_ITEM_EDIT_BOX:
      case GUI_ITEM_ONE_OF:
      case GUI_ITEM_SELECTABLE_OPTION:
      case GUI_ITEM_CLOCK:
      case GUI_ITEM_IMAGE_BUTTON:
      case GUI_ITEM_IMAGE_TILE:
      case GUI_ITEM_TREE_NODE: return TRUE;
      default: return FALSE;
    }
  }
  if (descriptor->Source != PAGE_SOURCE_ENGINE) return FALSE;
  const CONTROL_INFO *control = static_cast<const CONTROL_INFO *>(descriptor->Record);
  if (control == nullptr) return FALSE;
  BOOLEAN readOnly = (control->Flags & CONTROL_FLAG_READ_ONLY) != 0;
  UINT16 type = ControlType(control);
  // Prompt and value of one control are judged apart. A writable action takes input on its prompt
  // but not its value; a date or time on neither; a type in neither list on its value only. An
  // input prompt ignores the read-only flag.
  switch (descriptor->Kind) {
    case ENGINE_KIND_PROMPT:
      return !readOnly && (type == CONTROL_TYPE_SUBMENU || type == CONTROL_TYPE_PASSWORD || type == CONTROL_TYPE_ACTION);
    case ENGINE_KIND_VALUE:
      return !readOnly && type != CONTROL_TYPE_TEXT && type != CONTROL_TYPE_DATE && type != CONTROL_TYPE_TIME &&
             type != CONTROL_TYPE_MEMO && type != CONTROL_TYPE_ACTION;
    case ENGINE_KIND_INPUT_PROMPT: return TRUE;
    default: return FALSE;
  }
}

VOID UpdateNodeEnabled(PAGE_NODE *node) {
  CWidget *widget = NodeWidget(node);
  if (widget == nullptr) return;
  widget->SetFocusable(NodeTakesInput(node));
}

VOID UpdateNodeState(PAGE_NODE *node) {
  CWidget *widget = NodeWidget(node);
  if (widget == nullptr) return;
  UINT8 state = 0;
  if (HasDescriptor(node->Descriptor)) {
    GetControlState(&state, node->Descriptor);
    // The state is stored in the descriptor as well as the widget; a node without a descriptor
    // shows state 0.
    node->Descriptor->State = state;
  }
  widget->SetState(state);
  widget->UpdateFocusRegistration();
}
