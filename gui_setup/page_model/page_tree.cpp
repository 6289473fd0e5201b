// The page tree's links, look-ups, creation and freeing (see page_model.h).
#include "page_model.h"

#include "engine_utility.h"
#include "question_services.h"
#include "widget.h"
#include "view_node.h"

// Links, finds, creates and frees the nodes of page trees. Siblings form a doubly linked list that
// starts at the parent's FirstChild, and a link change has to keep Next, Previous, Parent and
// FirstChild in step. Linking does not take a node out of its old place, so a node that still has
// a parent goes through UnlinkPageNode first. Freeing detaches the widgets, unlinks the top node,
// then frees children before their parent. FreePageTree frees the descriptors too, while
// FreeDynamicTree leaves those that are not of the form-page kind.
VOID AppendPageNode(PAGE_NODE *parent, PAGE_NODE *node) {
  if (parent == nullptr || node == nullptr) return;
  // A node moved here keeps nothing of its old siblings.
  node->Next = nullptr;
  node->Previous = nullptr;
  if (parent->FirstChild == nullptr) {
    parent->FirstChild = node;
  } else {
    PAGE_NODE *last = parent->FirstChild;
    while (last->Next != nullptr) last = last->Next;
    last->Next = node;
    node->Previous = last;
  }
  node->Parent = parent;
}

// If before is null or belongs to another parent, the node goes to the end instead. Putting node 9
// before 2 in the list 1, 2 gives 1, 9, 2; putting it before 1 makes it the new FirstChild.
VOID InsertPageNodeBefore(PAGE_NODE *parent, PAGE_NODE *node, PAGE_NODE *before) {
  if (parent == nullptr || node == nullptr) return;
  if (before == nullptr || before->Parent != parent) {
    AppendPageNode(parent, node);
    return;
  }
  node->Next = before;
  node->Previous = before->Previous;
  if (before->Previous != nullptr) {
    before->Previous->Next = node;
  } else {
    parent->FirstChild = node;
  }
  // Changed last, because the steps above still need the old Previous.
  before->Previous = node;
  node->Parent = parent;
}

// The walk first proves that node is a child of this very parent; otherwise the result is
// EFI_NOT_FOUND and no link changes. The node keeps its own children.
EFI_STATUS UnlinkPageNode(PAGE_NODE *parent, PAGE_NODE *node) {
  if (parent == nullptr || node == nullptr) return EFI_INVALID_PARAMETER;
  PAGE_NODE *at = parent->FirstChild;
  while (at != nullptr && at != node) at = at->Next;
  if (at == nullptr) return EFI_NOT_FOUND;
  if (node->Previous != nullptr) node->Previous->Next = node->Next;
  if (node->Next != nullptr) node->Next->Previous = node->Previous;
  if (parent->FirstChild == node) parent->FirstChild = node->Next;
  node->Next = nullptr;
  node->Previous = nullptr;
  node->Parent = nullptr;
  return EFI_SUCCESS;
}

// Searches depth first, each child before its later siblings, and returns the first match. The
// start node itself is not tested.
PAGE_NODE *FindPageNodeByKey(PAGE_NODE *start, UINT32 keyId) {
  if (start == nullptr) return nullptr;
  for (PAGE_NODE *child = start->FirstChild; child != nullptr; child = child->Next) {
    if (child->KeyId == keyId) return child;
    if (PAGE_NODE *found = FindPageNodeByKey(child, keyId)) return found;
  }
  return nullptr;
}

// Here the start node is tested too. Descriptors are compared by address, so an equal copy does
// not match.
PAGE_NODE *FindPageNodeByItem(const PAGE_ITEM_DESCRIPTOR *descriptor, PAGE_NODE *start) {
  if (start == nullptr || !HasDescriptor(descriptor)) return nullptr;
  if (start->Descriptor == descriptor) return start;
  for (PAGE_NODE *child = start->FirstChild; child != nullptr; child = child->Next) {
    if (PAGE_NODE *found = FindPageNodeByItem(descriptor, child)) return found;
  }
  return nullptr;
}

// With source 0 the node gets kNoDescriptor, and kind and record are ignored. Otherwise the record
// is stored but not owned: OwnsRecord stays 0 until the caller sets it, and on failure the record
// is still the caller's to free.
PAGE_NODE *NewPageNode(UINT32 itemType, UINT32 source, UINT32 kind, VOID *record) {
  PAGE_NODE *node = static_cast<PAGE_NODE *>(AllocZeroedPool(sizeof(PAGE_NODE)));
  if (node == nullptr) return nullptr;
  node->ItemType = itemType;
  node->RefreshLevel = REFRESH_RELOAD;
  if (source == 0) {
    node->Descriptor = kNoDescriptor;
    return node;
  }
  auto *descriptor = static_cast<PAGE_ITEM_DESCRIPTOR *>(AllocZeroedPool(sizeof(PAGE_ITEM_DESCRIPTOR)));
  if (descriptor == nullptr) {
    FreePoolAndClear(&node);
    return nullptr;
  }
  descriptor->Source = source;
  descriptor->Kind = kind;
  descriptor->Record = record;
  node->Descriptor = descriptor;
  return node;
}

VOID FreeOneOfOptions(ONE_OF_OPTIONS **options) {
  if (options == nullptr || *options == nullptr) return;
  FreePoolAndClear(&(*options)->Entries);
  FreePoolAndClear(options);
}

// Empties the descriptor but keeps the structure itself. A record it does not own is neither freed
// nor cleared.
VOID FreeDescriptorContents(PAGE_ITEM_DESCRIPTOR *descriptor) {
  if (!HasDescriptor(descriptor)) return;
  FreeOneOfOptions(&descriptor->Options);
  FreePoolAndClear(&descriptor->DisplayText);
  descriptor->DisplayLength = 0;
  if (descriptor->OwnedControl != nullptr) {
    // Its op-codes are a copy of their own.
    ReleaseControlIfrCopy(descriptor->OwnedControl);
    FreePoolAndClear(&descriptor->OwnedControl);
  }
  if (descriptor->OwnsRecord) FreePoolAndClear(&descriptor->Record);
  descriptor->OwnsRecord = 0;
}

VOID FreeDescriptor(PAGE_ITEM_DESCRIPTOR *descriptor) {
  if (!HasDescriptor(descriptor)) return;
  FreeDescriptorContents(descriptor);
  FreePoolAndClear(&descriptor);
}

VOID DetachPageWidgets(PAGE_NODE *node) {
  if (node == nullptr) return;
  // Children go first, so their views are taken off before the view of this node.
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) DetachPageWidgets(child);
  if (node->Widget == nullptr) return;
  // For item type 1007 Widget holds the view itself, for other types a CWidget that is asked for
  // its view. Code that sets Widget has to keep to this, as the cast is not checked.
  CViewNode *view = node->ItemType == 1007 ? static_cast<CViewNode *>(node->Widget)
                                           : static_cast<CWidget *>(node->Widget)->GetView();
  node->Widget = nullptr;
  if (view == nullptr) return;
  if (CViewNode *parent = view->GetParent()) {
    parent->RemoveChild(view);
  } else {
    view->Release();  // a bare view of its own
  }
}

namespace {

VOID FreeTreeNodes(PAGE_NODE *node, BOOLEAN allDescriptors) {
  PAGE_NODE *child = node->FirstChild;
  while (child != nullptr) {
    // Read before the child is freed, as its Next goes with it.
    PAGE_NODE *next = child->Next;
    FreeTreeNodes(child, allDescriptors);
    child = next;
  }
  // Without allDescriptors only form-page descriptors go with their nodes; the others live on.
  if (allDescriptors || (HasDescriptor(node->Descriptor) && node->Descriptor->Kind == ENGINE_KIND_FORM_PAGE)) {
    FreeDescriptor(node->Descriptor);
  }
  FreePropertyList(&node->Properties);
  FreePoolAndClear(&node);
}

}  // namespace

VOID FreeDynamicTree(PAGE_NODE *node) {
  if (node == nullptr) return;
  DetachPageWidgets(node);
  if (node->Parent != nullptr) (void)UnlinkPageNode(node->Parent, node);
  FreeTreeNodes(node, FALSE);
}

VOID FreePageTree(PAGE_NODE *node) {
  if (node == nullptr) return;
  DetachPageWidgets(node);
  if (node->Parent != nullptr) (void)UnlinkPageNode(node->Parent, node);
  FreeTreeNodes(node, TRUE);
}
