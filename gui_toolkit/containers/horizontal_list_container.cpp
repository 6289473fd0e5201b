/*
 * Runs a row of focusable items inside a scrolled viewport. Direction actions and Left/Right
 * events meet in MoveAlong, which picks the neighbour, scrolls to it if it sticks out, then moves
 * the focus and may select it. The applied properties decide whether the ends wrap and whether a
 * move selects.
 */
#include "horizontal_list_container.h"

#include "container_support.h"
#include "gui_application.h"
#include "post_input.h"
#include "screen_scale.h"
#include "scrolled_list.h"
#include "view_node.h"

CHorizontalListContainer::CHorizontalListContainer(CViewNode *parent) : CWidget(parent) {
  SetTypeTag(&kHorizontalListContainerType);
  if (!MakeScrolledList(contentView, GESTURE_AXIS_BOTH, &viewport, &listView)) return;
  listView->SetAutoSize(1);
  listView->SetAutoWidth(1);
  viewport->AttachToView(listView);
  listLayout = new CVerticalListLayout();
  if (listLayout == nullptr) return;
  listLayout->SetOrientation(0);
  listView->SetLayoutManager(listLayout);
  listLayout->Release();  // the list view holds it
}

VOID CHorizontalListContainer::ApplyProperties(const GUI_PROPERTY *list) {
  CWidget::ApplyProperties(list);
  for (const GUI_PROPERTY *p = properties != nullptr ? properties : list; p != nullptr; p = p->next) {
    // The loop runs on past a match, so the last entry of a repeated id wins.
    if (p->id == 388) activateOnMove = GuiPropertyU32(p) != 0;
    if (p->id == 400) noWrap = GuiPropertyU32(p) != 0;
  }
  if (listLayout == nullptr) return;
  // At 1920 wide a spacing of 10 becomes 18 (18.75 truncated).
  listLayout->SetStartOffset(ScaleByX(extraInts[6]));
  listLayout->SetSpacing(ScaleByX(extraInts[7]));
  listLayout->Layout(listView);
}

VOID CHorizontalListContainer::UpdateContentWidth() { FitScrolledList(this, viewport, listView, TRUE); }

VOID CHorizontalListContainer::UpdateContentHeight() { FitScrolledList(this, viewport, listView, FALSE); }

VOID CHorizontalListContainer::ScrollTo(CViewNode *p, INT32 mode) {
  AnimateScrollToChild(listView, p, contentView, ScaleByX(extraInts[7]), kScrollAxisHorizontal, mode);
}

namespace {

INT64 StartOf(CViewNode *v) { return v->GetAbsoluteX(); }
// Summed in 64 bits, as position plus width could overflow INT32.
INT64 EndOf(CViewNode *v) { return INT64(v->GetAbsoluteX()) + v->GetWidth(); }

}  // namespace

BOOLEAN CHorizontalListContainer::MoveAlong(BOOLEAN forwards) {
  CViewNode *a = view->GetActiveChild();
  if (a == nullptr) return FALSE;
  CViewNode *p = forwards ? view->FindNextFocusable(a->GetNextSibling()) : view->FindPrevFocusable(a->GetPrevSibling());
  BOOLEAN wrapped = FALSE;
  if (p == nullptr) {
    if (noWrap) {
      // With wrapping off, a move past the right end returns FALSE, while one past the left end is
      // posted as an event. If that event comes back here during the call, the flag makes it
      // return FALSE instead of being posted again.
      if (forwards || passingLeft) return FALSE;
      passingLeft = 1;
      view->PostEvent(GUI_EVENT_PREVIOUS_LEFT);
      passingLeft = 0;
      return TRUE;
    }
    // Wrapping walks to the outermost sibling and searches inward from there.
    CViewNode *end = a;
    if (forwards) {
      while (end->GetPrevSibling() != nullptr) end = end->GetPrevSibling();
      p = view->FindNextFocusable(end);
    } else {
      while (end->GetNextSibling() != nullptr) end = end->GetNextSibling();
      p = view->FindPrevFocusable(end);
    }
    if (p == nullptr) return FALSE;
    wrapped = TRUE;
  }
  if (LiesInside(p, listView)) {
    // A step right or a wrap to the last item aligns the end; a step left or a wrap to the first
    // aligns the start. With content spanning 100 to 500, stepping right to an item ending at 560
    // scrolls, to one ending at 480 does not.
    BOOLEAN alignStart = forwards == wrapped;
    if (alignStart && StartOf(p) < StartOf(contentView)) ScrollTo(p, kScrollAlignStart);
    if (!alignStart && EndOf(p) > EndOf(contentView)) ScrollTo(p, kScrollAlignEnd);
  }
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app != nullptr) app->SetFocusedView(p);
  if (activateOnMove) p->HandleAction(ENGINE_ACTION_SELECT);
  return TRUE;
}

BOOLEAN CHorizontalListContainer::HandleAction(UINT32 action) {
  if (view == nullptr || contentView == nullptr || listView == nullptr) return FALSE;
  switch (action) {
    case ENGINE_ACTION_LEFT:
    case ENGINE_ACTION_UP:
      return MoveAlong(FALSE);
    case ENGINE_ACTION_RIGHT:
    case ENGINE_ACTION_DOWN:
      return MoveAlong(TRUE);
    case ENGINE_ACTION_HOME:
    case ENGINE_ACTION_END:
      return FocusListEnd(this, listView, action == ENGINE_ACTION_END, kScrollAxisHorizontal, ScaleByX(extraInts[7]));
    default:
      return FALSE;
  }
}

VOID CHorizontalListContainer::HandleEvent(UINT32 code) {
  if (view == nullptr) return;
  switch (code) {
    case GUI_EVENT_PREVIOUS_LEFT:
      HandleAction(ENGINE_ACTION_LEFT);
      return;
    case GUI_EVENT_NEXT_RIGHT:
      HandleAction(ENGINE_ACTION_RIGHT);
      return;
    case GUI_EVENT_FOCUS_GAINED:
      TakeFocusEvent(view, TRUE);
      return;
    default:
      // Up and Down events land here and are passed on, although the Up and Down actions move
      // along the row.
      view->PostEvent(code);
      return;
  }
}
