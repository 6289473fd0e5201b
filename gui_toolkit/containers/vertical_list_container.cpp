/*
 * Keeps a vertical list of rows inside a scrolled area and moves the focus through it. Navigation
 * events become actions in HandleEvent, and HandleAction passes them to the method for each move.
 * Single steps, Home and End scroll by animation, while the page moves set the list view's y
 * directly and then pick a row to focus. That y is 0 at the top and falls as the list scrolls
 * down, so its negative is the distance scrolled.
 */
#include "vertical_list_container.h"

#include "container_support.h"
#include "gui_application.h"
#include "pointer_listener.h"
#include "post_input.h"
#include "screen_scale.h"
#include "scrolled_list.h"
#include "view_node.h"

CVerticalListContainer::CVerticalListContainer(CViewNode *parent) : CWidget(parent) {
  SetTypeTag(&kVerticalListContainerType);
  // A failure here leaves listLayout null and may leave listView null, which is why
  // ApplyProperties and HandleAction test them.
  if (!MakeScrolledList(contentView, GESTURE_AXIS_VERTICAL, &viewport, &listView)) return;
  viewport->AttachToView(listView);
  listView->SetAutoSize(0);
  // The height follows the rows while the width stays under the container's control.
  // FitScrolledList sees the automatic height and leaves it alone, otherwise the list would shrink
  // to the visible area and have nothing to scroll.
  listView->SetAutoHeight(1);
  listLayout = new CVerticalListLayout();
  if (listLayout == nullptr) return;
  listLayout->SetOrientation(1);
  listView->SetLayoutManager(listLayout);
  listLayout->Release();  // the list view holds it
}

VOID CVerticalListContainer::ApplyProperties(const GUI_PROPERTY *list) {
  CWidget::ApplyProperties(list);
  if (listLayout == nullptr) return;
  listLayout->SetStartOffset(ScaleByX(extraInts[6]));
  listLayout->SetSpacing(ScaleByX(extraInts[7]));
  listLayout->Layout(listView);
}

VOID CVerticalListContainer::UpdateContentWidth() { FitScrolledList(this, viewport, listView, TRUE); }

VOID CVerticalListContainer::UpdateContentHeight() { FitScrolledList(this, viewport, listView, FALSE); }

VOID CVerticalListContainer::FocusView(CViewNode *v) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app != nullptr && v != nullptr) app->SetFocusedView(v);
}

BOOLEAN CVerticalListContainer::HandleAction(UINT32 action) {
  if (view == nullptr || contentView == nullptr || listView == nullptr) return FALSE;
  switch (action) {
    case ENGINE_ACTION_UP: return MoveUp();
    case ENGINE_ACTION_DOWN: return MoveDown();
    case ENGINE_ACTION_PAGE_UP: return PageUp();
    case ENGINE_ACTION_PAGE_DOWN: return PageDown();
    case ENGINE_ACTION_HOME: return ToStart();
    case ENGINE_ACTION_END: return ToEnd(FALSE);
    case kListRedrawEnd: return ToEnd(TRUE);
    default: return FALSE;
  }
}

BOOLEAN CVerticalListContainer::MoveUp() {
  CViewNode *a = view->GetActiveChild();
  // Without an active child there is no place to step from, yet the key counts as handled.
  if (a == nullptr) return TRUE;
  CViewNode *p = view->FindPrevFocusable(a->GetPrevSibling());
  // With nothing focusable further up, the list still goes to its start, so that leading rows
  // which cannot take the focus can be seen.
  if (p == nullptr) {
    ToStart();
    return TRUE;
  }
  if (LiesInside(p, listView) && p->GetAbsoluteY() < contentView->GetAbsoluteY())
    AnimateScrollToChild(listView, p, contentView, ScaleByY(extraInts[7]), kScrollAxisVertical, kScrollAlignStart);
  FocusView(p);
  return TRUE;
}

BOOLEAN CVerticalListContainer::MoveDown() {
  CViewNode *a = view->GetActiveChild();
  if (a == nullptr) return TRUE;
  CViewNode *p = view->FindNextFocusable(a->GetNextSibling());
  if (p == nullptr) {
    ToEnd(FALSE);
    return TRUE;
  }
  // Moving the list only helps a view that lies in it, and only when that view ends below the
  // visible area. The sums are made in 64 bits so that large coordinates cannot overflow.
  if (LiesInside(p, listView) &&
      INT64(contentView->GetAbsoluteY()) + contentView->GetHeight() < INT64(p->GetAbsoluteY()) + p->GetHeight())
    AnimateScrollToChild(listView, p, contentView, ScaleByY(extraInts[7]), kScrollAxisVertical, kScrollAlignEnd);
  FocusView(p);
  return TRUE;
}

VOID CVerticalListContainer::FocusFirstVisible() {
  INT64 top = view->GetAbsoluteY(), bottom = top + view->GetHeight();
  for (CViewNode *c = listView->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    CViewNode *f = view->FindNextFocusable(c);
    // Only the upper edge is tested: a view cut off at the bottom qualifies, one cut off at the
    // top does not. If none qualifies, the focus stays where it was.
    if (f != nullptr && top < f->GetAbsoluteY() && f->GetAbsoluteY() < bottom) {
      FocusView(f);
      return;
    }
  }
}

BOOLEAN CVerticalListContainer::PageUp() {
  if (listView->GetHeight() < view->GetHeight()) return TRUE;
  INT64 step = view->GetHeight(), top = view->GetAbsoluteY();
  for (CViewNode *c = listView->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->GetAbsoluteY() >= top) break;
    INT64 end = INT64(c->GetAbsoluteY()) + c->GetHeight();
    if (end > top) {
      // Shortens the page so that the row cut by the top edge ends up whole at the bottom. For a
      // view from 100 to 300 and a row from 80 to 120, the step is 200 - 20 = 180 and the row
      // moves to 260 to 300.
      step = view->GetHeight() - (end - top);
      break;
    }
  }
  INT64 offset = -INT64(listView->GetY());
  if (offset == 0) return TRUE;
  // The step is limited to the distance scrolled, so the list's y does not rise above 0.
  INT64 d = step < offset ? step : offset;
  listView->SetY(INT32(listView->GetY() + d));
  FocusFirstVisible();
  return TRUE;
}

BOOLEAN CVerticalListContainer::PageDown() {
  if (listView->GetHeight() < view->GetHeight()) return TRUE;
  INT64 step = view->GetHeight(), bottom = INT64(view->GetAbsoluteY()) + view->GetHeight();
  for (CViewNode *c = listView->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->GetAbsoluteY() > bottom) break;
    if (bottom < INT64(c->GetAbsoluteY()) + c->GetHeight()) {
      // The row cut by the bottom edge becomes the first of the next page: in a view from 100 to
      // 300, a row starting at 280 gives a step of 180 and lands at 100.
      step = INT64(c->GetAbsoluteY()) - view->GetAbsoluteY();
      break;
    }
  }
  // What remains of the list below the new top. With a list 500 high at y -200 and a step of 180,
  // it is 120.
  INT64 rest = INT64(listView->GetHeight()) - step + listView->GetY();
  if (rest < 1) return TRUE;
  // When no more than a step remains, the list's end is lined up with the view's bottom instead:
  // 500 - 200 - 200 = 100, which takes y to -300.
  if (rest <= step) step = INT64(listView->GetHeight()) + listView->GetY() - view->GetHeight();
  listView->SetY(INT32(listView->GetY() - step));
  // The list was already at its end, so the focus is left alone.
  if (step == 0) return TRUE;
  FocusFirstVisible();
  return TRUE;
}

BOOLEAN CVerticalListContainer::ToStart() {
  CViewNode *c = listView->GetFirstChild();
  while (c != nullptr && !c->GetVisible()) c = c->GetNextSibling();
  if (c == nullptr) return TRUE;
  // A list that fits in the content view has nothing to scroll, but the focus still moves.
  if (contentView->GetHeight() < listView->GetHeight())
    AnimateScrollToChild(listView, c, contentView, ScaleByX(extraInts[7]), kScrollAxisVertical, kScrollAlignStart);
  FocusView(view->FindNextFocusable(c));
  return TRUE;
}

BOOLEAN CVerticalListContainer::ToEnd(BOOLEAN redrawOnly) {
  CViewNode *c = listView->GetLastChild();
  while (c != nullptr && !c->GetVisible()) c = c->GetPrevSibling();
  if (c == nullptr) return TRUE;
  if (contentView->GetHeight() < listView->GetHeight())
    AnimateScrollToChild(listView, c, contentView, ScaleByX(extraInts[7]), kScrollAxisVertical, kScrollAlignEnd);
  CViewNode *f = view->FindPrevFocusable(c);
  if (f == nullptr) return TRUE;
  if (!redrawOnly) {
    FocusView(f);
  } else {
    // Calls both focus handlers on the last view directly, without asking the application to move
    // the focus.
    f->OnFocusGained();
    f->OnFocusLost();
  }
  return TRUE;
}

// gFocusedView names the outermost container by the time the request
// comes (each container puts its own view there as the focus event passes
// up, this list first); the view that has the focus is the focus list's.
VOID CVerticalListContainer::BringFocusedIntoView() {
  CViewNode *f = nullptr;
  MoveFocus(FOCUS_NAVIGATE_FOCUSED, &f);
  if (f == nullptr) f = gFocusedView;
  if (f == nullptr || !LiesInside(f, listView)) return;
  INT32 margin = ScaleByY(extraInts[7]);
  // The lower edge is tested first, so a view that sticks out at both ends is aligned by its end.
  if (INT64(contentView->GetAbsoluteY()) + contentView->GetHeight() < INT64(f->GetAbsoluteY()) + f->GetHeight()) {
    ScrollToChild(listView, f, contentView, margin, kScrollAlignEnd);
  } else if (f->GetAbsoluteY() < contentView->GetAbsoluteY()) {
    ScrollToChild(listView, f, contentView, margin, kScrollAlignStart);
  }
}

VOID CVerticalListContainer::HandleEvent(UINT32 code) {
  if (view == nullptr) return;
  switch (code) {
    case GUI_EVENT_CHILDREN_CHANGED: {
      CViewNode *parent = view->GetParent();
      if (parent != nullptr && parent->GetLayoutManager() != nullptr) {
        // The parent's layout links its children again before the event goes up. The event is sent
        // to the nearest ancestor with a listener and the loop stops there, leaving it to that
        // ancestor to pass it further.
        parent->GetLayoutManager()->LinkChildren(parent);
        for (CViewNode *v = parent; v != nullptr; v = v->GetParent()) {
          if (v->GetListener() == nullptr) continue;
          v->SendEvent(code);
          break;
        }
      }
      view->MarkDirty();
      return;
    }
    case GUI_EVENT_PREVIOUS_UP: HandleAction(ENGINE_ACTION_UP); return;
    case GUI_EVENT_NEXT_DOWN: HandleAction(ENGINE_ACTION_DOWN); return;
    case GUI_EVENT_PAGE_UP: HandleAction(ENGINE_ACTION_PAGE_UP); return;
    case GUI_EVENT_PAGE_DOWN: HandleAction(ENGINE_ACTION_PAGE_DOWN); return;
    case GUI_EVENT_HOME: HandleAction(ENGINE_ACTION_HOME); return;
    case GUI_EVENT_END: HandleAction(ENGINE_ACTION_END); return;
    case GUI_EVENT_SHOW_FOCUSED:
      if (contentView != nullptr && listView != nullptr) BringFocusedIntoView();
      return;
    case GUI_EVENT_FOCUS_GAINED:
      TakeFocusEvent(view, TRUE);
      return;
    // The loss of focus ends here; the default case would have posted it on.
    case GUI_EVENT_FOCUS_LOST:
      return;
    default:
      view->PostEvent(code);
      return;
  }
}
