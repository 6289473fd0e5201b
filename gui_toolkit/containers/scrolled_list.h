// What the list containers share: a scroll bar in the content view with a
// list view under it that it scrolls, their sizes kept to the content, the
// focus event of a descendant, and the first or last view of the focus
// order taking the focus.
#pragma once

#include "scroll_bar.h"
#include "widget.h"

// A scroll bar of `mode` in `content` and a list view under it, attached to
// it (the content view holds the scroll bar). False when either is not made.
BOOLEAN MakeScrolledList(CViewNode *content, INT32 mode, CScrollBar **viewport, CViewNode **list);
// After the widget's width (or height) changed: the content view takes it
// less twice the padding, the list view (unless it sizes itself on that
// axis) and the viewport take the content's.
VOID FitScrolledList(CContentViewController *widget, CScrollBar *viewport, CViewNode *list, BOOLEAN horizontal);
// A descendant gained the focus: it is the active child, gFocusedView
// becomes `view`, the event goes on up and, with `updatePath`, the active
// path is marked.
VOID TakeFocusEvent(CViewNode *view, BOOLEAN updatePath);
// The first (or last) enabled view of the focus order takes the focus; it,
// or null when there is none.
CViewNode *FocusOrderEnd(CWidget *widget, BOOLEAN last);
// Home (or End) of a list: FocusOrderEnd, then along `axis` (the scroll
// axes of CWidget; another value scrolls nothing) the list scrolls to the
// start of its first child when that starts before the content view (to
// the end of the focused view, when it lies in the list and ends beyond
// it), `margin` inside. False when no view could take the focus.
BOOLEAN FocusListEnd(CWidget *widget, CViewNode *list, BOOLEAN last, INT32 axis, INT32 margin);
