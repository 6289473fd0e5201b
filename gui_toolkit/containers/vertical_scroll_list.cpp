/*
 * Joins a scrolling viewport, a list view and a reorder layout into one list widget.
 * ApplyProperties sets the axis, offset and spacing, and an observer on the list view then carries
 * each newly measured extent into the view sizes. Releasing the pointer drops the dragged row,
 * after which the focus order and the callback follow the layout's `order`. Actions move the focus
 * between rows and scroll when the next row lies beyond the visible edge. Events along the list's
 * axis become actions, while those across it are posted through the view.
 */
#include "vertical_scroll_list.h"

#include "container_support.h"
#include "gui_application.h"
#include "horizontal_scroll_container.h"
#include "pointer_listener.h"
#include "post_input.h"
#include "screen_scale.h"
#include "scrolled_list.h"
#include "view_node.h"

// An axis that is neither vertical nor horizontal takes the height path, which then sizes just the
// content view.
VOID CScrollListSizeObserver::Invoke() {
  if (owner == nullptr) return;
  if (owner->Axis() == kScrollListHorizontal) {
    owner->UpdateContentWidth();
  } else {
    owner->UpdateContentHeight();
  }
}

CVerticalScrollList::CVerticalScrollList(CViewNode *parent) : CWidget(parent) {
  // On failure `listLayout` stays null, and the methods that need the layout test for that before
  // they use it.
  if (!MakeScrolledList(contentView, GESTURE_AXIS_BOTH, &viewport, &listView)) return;
  viewport->AttachToView(listView);
  listLayout = new CVerticalScrollLayout();
  if (listLayout == nullptr) return;
  listView->SetLayoutManager(listLayout);
  listLayout->Release();  // the list view holds it
}

// The rows' size along the axis follows the layout through a deferred
// call; it is registered once.
VOID CVerticalScrollList::ApplyProperties(const GUI_PROPERTY *list) {
  CWidget::ApplyProperties(list);
  // `viewport` needs no test of its own: the constructor sets `listLayout` only after it has
  // already used the viewport.
  if (view == nullptr || contentView == nullptr || listView == nullptr || listLayout == nullptr) return;
  CViewNode *port = viewport->GetView();
  INT32 extra = extraInts[1];
  INT32 axis = Axis();
  if (axis == kScrollListVertical || axis == kScrollListHorizontal) {
    BOOLEAN vertical = axis == kScrollListVertical;
    listLayout->SetOrientation(vertical ? 1 : 0);
    listLayout->SetStartOffset(vertical ? ScaleByY(extraInts[6]) : ScaleByX(extraInts[6]));
    listLayout->SetSpacing(vertical ? ScaleByY(extraInts[7]) : ScaleByX(extraInts[7]));
    // The extra size goes to the cross axis: a vertical list in a 400 by 300 view with an extra of
    // 20 gets 420 by 300.
    INT32 h = view->GetHeight() + (vertical ? 0 : extra), w = view->GetWidth() + (vertical ? extra : 0);
    CViewNode *sized[] = {contentView, port, listView};
    for (CViewNode *v : sized) {
      v->SetHeight(h);
      v->SetWidth(w);
    }
    if (sizeObserver == nullptr) {
      sizeObserver = new CScrollListSizeObserver(this);
      if (sizeObserver != nullptr) {
        listView->AddObserver(sizeObserver, VIEW_NOTIFY_LAID_OUT);
        sizeObserver->Release();  // the list view holds it
      }
    }
    if (vertical) {
      UpdateContentHeight();
    } else {
      UpdateContentWidth();
    }
  }
  // The layout runs for an unknown axis too, with the orientation, offset and spacing it already
  // had. For a known axis the update above used the previous measurement; the one made here
  // arrives through the observer.
  listLayout->Layout(listView);
}

VOID CVerticalScrollList::UpdateContentHeight() {
  if (view == nullptr || contentView == nullptr) return;
  // The content view is the visible window and the list view the full content: a view height of
  // 300 with padding 10 gives a window of 280, while 900 of rows give a list view of 900.
  contentView->SetHeight(view->GetHeight() - 2 * contentPaddingY);
  if (Axis() != kScrollListVertical || listLayout == nullptr || listView == nullptr) return;
  // The list view is resized only when the measured extent changed, so repeated layout notices
  // with the same extent do not set its height again. Before any measurement (-1) a change shows
  // as zero height.
  if (listLayout->contentHeight != lastContentHeight) {
    lastContentHeight = listLayout->contentHeight;
    listView->SetHeight(lastContentHeight == -1 ? 0 : lastContentHeight);
    if (lastContentHeight == -1) contentView->SetHeight(0);
  }
  // The viewport copies the content view's height, so this must follow the last change to it.
  if (viewport != nullptr && viewport->GetView() != nullptr) viewport->GetView()->SetHeight(contentView->GetHeight());
}

VOID CVerticalScrollList::UpdateContentWidth() {
  if (view == nullptr || contentView == nullptr) return;
  contentView->SetWidth(view->GetWidth() - 2 * contentPaddingX);
  if (Axis() != kScrollListHorizontal || listLayout == nullptr || listView == nullptr) return;
  if (listLayout->contentWidth != lastContentWidth) {
    lastContentWidth = listLayout->contentWidth;
    listView->SetWidth(lastContentWidth == -1 ? 0 : lastContentWidth);
    if (lastContentWidth == -1) contentView->SetWidth(0);
  }
  if (viewport != nullptr && viewport->GetView() != nullptr) viewport->GetView()->SetWidth(contentView->GetWidth());
}

VOID CVerticalScrollList::ResetScroll() {
  if (listView == nullptr || listLayout == nullptr) return;
  listLayout->Layout(listView);
  listView->SetX(0);
  listView->SetY(0);
}

// The record's ids go to as many rows as both have; a record of another
// kind, or one too short to hold its fields, changes no id.
VOID CVerticalScrollList::SetValue(VOID *buffer, UINTN size) {
  // The base call comes first because the record is read from `value`, not from `buffer`. A size
  // of 0 skips the length test, so such a caller must pass a complete record.
  CWidget::SetValue(buffer, size);
  if (value == nullptr || listView == nullptr || (size != 0 && size < sizeof(ORDER_RECORD))) return;
  const ORDER_RECORD *record = static_cast<const ORDER_RECORD *>(value);
  if (record->kind != kOrderRecordKind || record->ids == nullptr) return;
  UINT32 i = 0;
  for (CViewNode *c = listView->GetFirstChild(); c != nullptr && i < record->count; c = c->GetNextSibling(), ++i)
    c->SetId(record->ids[i]);
}

VOID CVerticalScrollList::OnPointerUp(INT32, INT32, UINT32, CViewNode *) {
  // Without a layout or a row nothing was reordered, so neither the focus order nor the callback
  // is touched.
  if (listLayout == nullptr || !listLayout->Drop()) return;
  ReorderFocusByOrder(this, listLayout->order);
  // A context with all bits set counts as no callback, just as a null function does.
  if (callback == nullptr || callbackContext == reinterpret_cast<VOID *>(~UINTN(0))) return;
  UINT32 code = kScrollListCallbackOrder;
  // The callback gets the layout's own id array, not a copy; a later drop fills it anew, so ids
  // needed for longer must be copied.
  callback(callbackContext, &code, listLayout->order.ids);
}

VOID CVerticalScrollList::ScrollTo(CViewNode *p, INT32 mode, INT32 margin) {
  if (Axis() == kScrollListVertical) {
    AnimateScrollToChild(listView, p, contentView, margin, kScrollAxisVertical, mode);
  } else if (Axis() == kScrollListHorizontal) {
    AnimateScrollToChild(listView, p, contentView, margin, kScrollAxisHorizontal, mode);
  }
}

namespace {

// Absolute coordinates let a row be compared with the content view although their parents differ.
// The 64-bit type keeps position plus size from overflowing.
INT64 Start(CViewNode *v, BOOLEAN horizontal) { return horizontal ? v->GetAbsoluteX() : v->GetAbsoluteY(); }
INT64 End(CViewNode *v, BOOLEAN horizontal) {
  return Start(v, horizontal) + (horizontal ? v->GetWidth() : v->GetHeight());
}

}  // namespace

BOOLEAN CVerticalScrollList::MoveAlong(BOOLEAN forwards) {
  CViewNode *a = view->GetActiveChild();
  if (a == nullptr) return FALSE;
  CViewNode *p = forwards ? view->FindNextFocusable(a->GetNextSibling()) : view->FindPrevFocusable(a->GetPrevSibling());
  // At either end of the list the move is posted as an event so that the focus can leave it. The
  // action still counts as used.
  if (p == nullptr) {
    view->PostEvent(forwards ? GUI_EVENT_NEXT_DOWN : GUI_EVENT_PREVIOUS_UP);
    return TRUE;
  }
  BOOLEAN horizontal = Axis() == kScrollListHorizontal;
  INT32 margin = horizontal ? ScaleByX(extraInts[7]) : ScaleByY(extraInts[7]);
  // Scrolling happens only past the edge in the direction of travel. With a window from 100 to
  // 400, a next row from 380 to 420 ends beyond 400 and is aligned to the end; one ending at 390
  // gets the focus without a scroll.
  if (LiesInside(p, listView)) {
    if (!forwards && Start(p, horizontal) < Start(contentView, horizontal)) ScrollTo(p, kScrollAlignStart, margin);
    if (forwards && End(p, horizontal) > End(contentView, horizontal)) ScrollTo(p, kScrollAlignEnd, margin);
  }
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app != nullptr) app->SetFocusedView(p);
  return TRUE;
}

BOOLEAN CVerticalScrollList::HandleAction(UINT32 action) {
  if (view == nullptr || contentView == nullptr || listView == nullptr) return FALSE;
  BOOLEAN horizontal = Axis() == kScrollListHorizontal;
  switch (action) {
    case ENGINE_ACTION_LEFT:
    case ENGINE_ACTION_UP:
      return MoveAlong(FALSE);
    case ENGINE_ACTION_RIGHT:
    case ENGINE_ACTION_DOWN:
      return MoveAlong(TRUE);
    case ENGINE_ACTION_HOME:
    case ENGINE_ACTION_END: {
      // An unknown axis is passed as -1, since neither scroll axis applies.
      INT32 axis = Axis() == kScrollListVertical ? kScrollAxisVertical
                   : horizontal                   ? kScrollAxisHorizontal
                                                  : -1;
      return FocusListEnd(this, listView, action == ENGINE_ACTION_END, axis, ScaleByX(extraInts[7]));
    }
    default:
      return FALSE;
  }
}

VOID CVerticalScrollList::HandleEvent(UINT32 code) {
  if (view == nullptr) return;
  BOOLEAN vertical = Axis() == kScrollListVertical;
  UINT32 action = 0;
  switch (code) {
    case GUI_EVENT_PREVIOUS_LEFT:
    case GUI_EVENT_NEXT_RIGHT:
      // Left and right run across a vertical list, so they are posted on; otherwise they step
      // through the rows. The vertical keys below are treated the other way round.
      if (vertical) {
        view->PostEvent(code);
      } else {
        HandleAction(code == GUI_EVENT_PREVIOUS_LEFT ? ENGINE_ACTION_LEFT : ENGINE_ACTION_RIGHT);
      }
      return;
    case GUI_EVENT_PREVIOUS_UP: action = ENGINE_ACTION_UP; break;
    case GUI_EVENT_NEXT_DOWN: action = ENGINE_ACTION_DOWN; break;
    case GUI_EVENT_PAGE_UP: action = ENGINE_ACTION_PAGE_UP; break;
    case GUI_EVENT_PAGE_DOWN: action = ENGINE_ACTION_PAGE_DOWN; break;
    case GUI_EVENT_HOME: action = ENGINE_ACTION_HOME; break;
    case GUI_EVENT_END: action = ENGINE_ACTION_END; break;
    case GUI_EVENT_FOCUS_GAINED:
      TakeFocusEvent(view, TRUE);
      return;
    case GUI_EVENT_FOCUS_LOST:
      return;
    default:
      view->PostEvent(code);
      return;
  }
  if (vertical) {
    HandleAction(action);
  } else {
    view->PostEvent(code);
  }
}
