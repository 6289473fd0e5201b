/*
 * Lets a content view scroll within the bar's own view and draws a thumb for its position.
 * AttachToView hands the content to the scroller and its drag tracker, and UpdateLimits tells both
 * how far it may move, again whenever the content's size changes. Presses and releases go to the
 * scroller. Thumb computes the geometry from the current sizes and position for both Draw and
 * OnPointerDown, so what is drawn and what can be grabbed stay the same.
 */
#include "scroll_bar.h"

#include "canvas.h"
#include "gui_codes.h"
#include "screen_compositor.h"
#include "view_node.h"

// A notice arriving after the scroll bar is gone finds a null owner and does nothing. The call
// does not tell which dimension changed, so a limit observer recomputes both.
VOID CScrollBarObserver::Invoke() {
  if (owner == nullptr) return;
  if (limits) {
    owner->UpdateLimits(TRUE);
    owner->UpdateLimits(FALSE);
  } else if (owner->GetView() != nullptr) {
    CScreenCompositor::GetInstance()->MarkViewDirty(owner->GetView());
  }
}

CScrollBar::CScrollBar(CViewNode *parent, INT32 mode) : scrollMode(mode), scroller(mode) {
  CViewNode *v = new CViewNode(parent);
  if (v == nullptr) return;
  v->SetListener(this);
  if (parent != nullptr) parent->OnChildAdded(v);
  v->SetClipChildren(1);
  v->SetHitTarget(1);
  v->SetCacheContent(1);
  repaintObserver = new CScrollBarObserver(this, FALSE);
  if (repaintObserver != nullptr) v->AddObserver(repaintObserver, VIEW_NOTIFY_Y);
}

// The observers may outlive the scroll bar (the views hold them); they
// forget it. A drag held while the scroll bar goes leaves the pointer
// listeners.
CScrollBar::~CScrollBar() {
  CScrollBarObserver *observers[] = {repaintObserver, limitObserver};
  for (CScrollBarObserver *observer : observers) {
    if (observer == nullptr) continue;
    observer->owner = nullptr;
    observer->Release();
  }
  if (scroller.dragTracker.listenerIndex >= 0) scroller.dragTracker.OnRelease();
  scroller.animation.Stop();
}

VOID CScrollBar::AttachToView(CViewNode *content) {
  if (content == nullptr) return;
  contentView = content;
  scroller.target = content;
  scroller.dragTracker.target = content;
  scroller.exactLimits = 1;
  scroller.dragTracker.exactLimits = 1;
  // contentView must be set by now, since UpdateLimits returns early without it.
  UpdateLimits(TRUE);
  UpdateLimits(FALSE);
  if (limitObserver == nullptr) {
    limitObserver = new CScrollBarObserver(this, TRUE);
    if (limitObserver == nullptr) return;
  }
  content->AddObserver(limitObserver, VIEW_NOTIFY_WIDTH | VIEW_NOTIFY_HEIGHT);
}

VOID CScrollBar::UpdateLimits(BOOLEAN horizontal) {
  if (contentView == nullptr || view == nullptr) return;
  // The content's position runs from this minimum up to 0: a view 400 high with content 1000 high
  // gives -600 to 0. The subtraction is done in 64 bits and then clamped to the INT32 range.
  INT64 range = horizontal ? INT64(view->GetWidth()) - contentView->GetWidth()
                           : INT64(view->GetHeight()) - contentView->GetHeight();
  INT32 minimum = range < INT32_MIN ? INT32_MIN : (range > INT32_MAX ? INT32_MAX : INT32(range));
  if (horizontal) {
    scroller.dragTracker.minX = scroller.minX = minimum;
    scroller.dragTracker.maxX = scroller.maxX = 0;
  } else {
    scroller.dragTracker.minY = scroller.minY = minimum;
    scroller.dragTracker.maxY = scroller.maxY = 0;
  }
}

VOID CScrollBar::UpdateContentWidth() { UpdateLimits(TRUE); }

VOID CScrollBar::UpdateContentHeight() { UpdateLimits(FALSE); }

// 64-bit arithmetic: a tall content times the view's height stays exact.
BOOLEAN CScrollBar::Thumb(INT32 *top, INT32 *length) {
  if (scrollMode != GESTURE_AXIS_VERTICAL || view == nullptr || contentView == nullptr) return FALSE;
  INT64 v = view->GetHeight(), c = contentView->GetHeight(), y = contentView->GetY();
  if (c <= v) return FALSE;
  // The thumb's share of the view equals the view's share of the content, rounded up: v 400 and c
  // 1000 give 400 - 240 = 160. For a positive v the result is at least 1, so the fallback serves a
  // view of height 0.
  INT64 len = v - (c - v) * v / c;
  if (len == 0) len = kThumbFallbackLength;
  // y is negative once scrolled: -300 gives 120, and -600 gives 240, where the thumb ends exactly
  // at 400. The clamps hold it inside when the content is pulled past a limit; the one at 0 comes
  // last, so it wins for a thumb longer than the view.
  INT64 at = -(y * v / c);
  if (at + len > v) at = v - len;
  if (at < 0) at = 0;
  *top = INT32(at);
  *length = INT32(len);
  return TRUE;
}

VOID CScrollBar::Draw(gfx::Canvas *canvas) {
  INT32 top = 0, length = 0;
  if (canvas == nullptr || !Thumb(&top, &length)) return;
  // The gap is measured from the right edge to the thumb's left side. OnPointerDown computes the
  // same left, so change both together.
  float left = float(view->GetWidth() - kThumbRightGap);
  gfx::Paint paint;
  paint.setColor(0xFFFFFFFF);
  canvas->drawRect(gfx::Rect::MakeLTRB(left, float(top), left + kThumbWidth, float(top) + float(length)), paint);
}

// The hit range is the thumb's drawn columns and rows.
VOID CScrollBar::OnPointerDown(INT32 x, INT32 y, UINT32, CViewNode *) {
  INT32 top = 0, length = 0;
  BOOLEAN onThumb = FALSE;
  if (Thumb(&top, &length)) {
    INT32 left = view->GetWidth() - kThumbRightGap;
    onThumb = left <= x && x < left + kThumbWidth && top <= y && y < top + length;
  }
  // Set anew on each press and before OnPress, so that a press beside the thumb clears what an
  // earlier one on it left.
  scroller.dragTracker.invertedScaledY = onThumb ? 1 : 0;
  scroller.OnPress();
}

VOID CScrollBar::OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  scroller.OnRelease();
  CViewController::OnPointerUp(x, y, flags, target);
}

VOID CScrollBar::OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  CViewController::OnPointerEnter(x, y, flags, target);
}

VOID CScrollBar::OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  CViewController::OnPointerLeave(x, y, flags, target);
}

VOID CScrollBar::HandleEvent(UINT32 code) {
  // The range tests depend on the order of the code values: a code added between the ends of a
  // range is relayed too.
  BOOLEAN relayed = code == GUI_EVENT_CHILDREN_CHANGED || (code >= GUI_EVENT_PREVIOUS_LEFT && code <= GUI_EVENT_NEXT_DOWN) ||
                    code == GUI_EVENT_SHOW_FOCUSED || code == GUI_EVENT_TAB ||
                    (code >= GUI_EVENT_PAGE_UP && code <= GUI_EVENT_END) || code == GUI_EVENT_FOCUS_GAINED ||
                    code == GUI_EVENT_FOCUS_LOST;
  if (!relayed || view == nullptr) return;
  // Parents without a listener are skipped, and the nearest one with a listener is the only
  // receiver.
  for (CViewNode *v = view->GetParent(); v != nullptr; v = v->GetParent()) {
    if (v->GetListener() == nullptr) continue;
    v->SendEvent(code);
    return;
  }
}
