// The widget factory and the binding of page nodes to their widgets: a
// node's item type names the class created under the view its parent
// offers; the binding hands the widget its item descriptor, style, the
// common action callback, data record, value, input flag and state.
#pragma once

#include "page_model.h"

class CViewNode;

// The widget of a node's item type under `parent` (one reference, the
// view's); for item type 1007 a bare screen-sized view without a parent.
// Null for types without a widget and when memory runs out.
VOID *CreateItemWidget(PAGE_NODE *node, CViewNode *parent);
// Creates the missing widgets of a subtree.
VOID CreatePageWidgets(PAGE_NODE *node);
// Pass 1 binds, pass 2 loads every widget of a subtree (a 1007 node's
// children included, the bare view itself skipped).
VOID InitPageWidgets(PAGE_NODE *node, UINT32 pass);
VOID BindNodeWidget(PAGE_NODE *node);
VOID ReloadNodeWidget(PAGE_NODE *node);
VOID UpdateNodeValue(PAGE_NODE *node);
VOID UpdateNodeEnabled(PAGE_NODE *node);
VOID UpdateNodeState(PAGE_NODE *node);
// The view of a node's widget (the bare view itself for 1007); null when
// it has none.
CViewNode *NodeView(const PAGE_NODE *node);
// The view a node's children are created in: the nearest ancestor's that
// offers one (the page layer for a tree without any).
CViewNode *ChildParentView(PAGE_NODE *node);
// Whether an engine descriptor's item takes input (UpdateNodeEnabled's
// rule).
BOOLEAN NodeTakesInput(const PAGE_NODE *node);
// The identity GoToPage finds a built page by (its view's id).
INT32 PageIdentity(const PAGE_NODE *page);
// The driver's unload: identities are handed out from 1 again.
VOID ForgetPageIdentities();
