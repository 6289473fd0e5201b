// What the containers share: their type tags (the address of a word that
// points to the class's name, compared by IsKindOf), the property list a
// widget applied, and small queries over the view tree.
#pragma once

#include "gui_property.h"
#include "uefi/uefi.h"

class CViewController;
class CViewNode;
class CWidget;

// A type tag: IsKindOf compares the address of the word.
struct CONTAINER_TYPE_NAME {
  const CHAR8 *name;
};

extern const CONTAINER_TYPE_NAME kTreeNodeContainerType;
extern const CONTAINER_TYPE_NAME kVerticalListContainerType;
extern const CONTAINER_TYPE_NAME kPageContainerType;
extern const CONTAINER_TYPE_NAME kBraxSetupPageContainerType;
extern const CONTAINER_TYPE_NAME kHorizontalListContainerType;

// True when `view` has a listener of that type.
BOOLEAN ViewIsKindOf(CViewNode *view, const CONTAINER_TYPE_NAME *type);
// The listener of `view` as a widget; null without one or for another
// kind of controller.
CWidget *WidgetOfView(CViewNode *view);
// The nearest ancestor of `view` (from its parent) that has a listener.
CViewNode *NearestListenerAncestor(CViewNode *view);
// True when `ancestor` is among the ancestors of `view`.
BOOLEAN LiesInside(CViewNode *view, CViewNode *ancestor);
// The root controller's view (pages and dialogs are built under it).
CViewNode *ContentRootView();

// The first entry of `id` in a property list; null when there is none.
const GUI_PROPERTY *FindProperty(const GUI_PROPERTY *list, INT32 id);
