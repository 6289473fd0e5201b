/*
 * Ties one controller to a main view and an inner content view, and turns presses on them into
 * moving, resizing or scrolling the main view. The constructor aims all the trackers at the main
 * view; a press starts the one the drag flags select and the release ends the one they select
 * then, so the flags must stay the same between the two. Painting takes its part switches from the
 * view but its colours, radius and margin from the controller. The destructor ends drags still in
 * progress.
 */
#include "content_view_controller.h"

#include "canvas.h"
#include "gui_application.h"
#include "mask_filter.h"
#include "view_node.h"

CContentViewController::CContentViewController(CViewNode *parent) {
  CViewNode *main = new CViewNode(parent);
  // Leaves contentView and the tracker targets unset, which is why later methods test the views
  // for null.
  if (main == nullptr) return;
  main->SetListener(this);
  if (parent != nullptr) parent->OnChildAdded(main);
  main->SetCacheContent(1);
  contentView = new CViewNode(main);
  if (contentView != nullptr) {
    contentView->SetClipChildren(1);
    // A subclass constructor has not run yet, so this is the default padding of 30; CWidget
    // changes the padding and places the view again.
    contentView->SetX(contentPaddingX);
    contentView->SetY(contentPaddingY);
  }
  moveTracker.target = main;
  moveTracker.axisMode = GESTURE_AXIS_BOTH;
  resizeTracker.target = main;
  resizeTracker.mode = GESTURE_AXIS_BOTH;
  scroller.target = main;
  scroller.dragTracker.target = main;
}

// A tracker still registered with the application (the widget goes while
// a drag is held) leaves its listener entry, which would otherwise point
// at freed memory.
CContentViewController::~CContentViewController() {
  if (moveTracker.listenerIndex >= 0) moveTracker.OnRelease();
  if (resizeTracker.listenerIndex >= 0) resizeTracker.OnRelease();
  if (scroller.dragTracker.listenerIndex >= 0) scroller.dragTracker.OnRelease();
  scroller.animation.Stop();
}

VOID CContentViewController::PaintFrame(gfx::Canvas *canvas) {
  if (canvas == nullptr || view == nullptr) return;
  gfx::Paint paint;
  paint.setAntiAlias(true);
  float inset = float(frameMargin);
  // A 200 by 100 view with a margin of 10 gives a frame from (10, 10) to (190, 90), leaving the
  // margin for the glow.
  gfx::Rect r = gfx::Rect::MakeLTRB(inset, inset, float(view->GetWidth()) - inset, float(view->GetHeight()) - inset);
  float radius = float(cornerRadius);
  if (view->GetFrameFill()) {
    // The glow is only what the blur spreads outside the frame; without a
    // blur there is nothing to draw.
    gfx::BlurMaskFilter *blur = gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::kOuter, float(frameMargin - 2));
    if (blur != nullptr) {
      paint.setMaskFilter(blur);
      // The draw below still uses the filter, so this relies on the paint holding its own
      // reference.
      blur->unref();
      paint.setColor(glowColor);
      canvas->drawRoundRect(r, radius, radius, paint);
      // Otherwise the border and the fill would be blurred as well.
      paint.setMaskFilter(nullptr);
    }
  }
  if (view->GetFrameBorder()) {
    paint.setStyle(gfx::Paint::kStroke);
    paint.setStrokeWidth(1.0f);
    // The border shares textColor, so a text colour change in CWidget::UpdateLook recolours it
    // too.
    paint.setColor(textColor);
    canvas->drawRoundRect(r, radius, radius, paint);
  }
  if (view->GetFrameInner()) {
    // Undoes the border's stroke style. Drawn last, the fill lies over the inner half of the
    // one-pixel stroke.
    paint.setStyle(gfx::Paint::kFill);
    paint.setColor(frameColor);
    canvas->drawRoundRect(r, radius, radius, paint);
  }
}

// A press taken by a tracker does not reach the base handler. Only one tracker starts, even when
// several flags are set.
VOID CContentViewController::OnPointerDown(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (dragMoves) {
    if (view != nullptr) view->BringToFront();
    moveTracker.OnPress();
  } else if (dragResizes) {
    resizeTracker.OnPress();
  } else if (dragScrolls) {
    scroller.OnPress();
  } else {
    CViewController::OnPointerDown(x, y, flags, target);
  }
}

VOID CContentViewController::OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (dragMoves) {
    moveTracker.OnRelease();
    // The release of a move also goes to the base handler, while that of a resize or a scroll
    // stops at its tracker.
    CViewController::OnPointerUp(x, y, flags, target);
  } else if (dragResizes) {
    resizeTracker.OnRelease();
  } else if (dragScrolls) {
    scroller.OnRelease();
  } else {
    CViewController::OnPointerUp(x, y, flags, target);
  }
}

VOID CContentViewController::OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  CViewController::OnPointerEnter(x, y, flags, target);
}

VOID CContentViewController::OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  CViewController::OnPointerLeave(x, y, flags, target);
}

VOID CContentViewController::UpdateContentWidth() {
  // A width of 200 with the padding of 30 leaves 140.
  if (view != nullptr && contentView != nullptr) contentView->SetWidth(view->GetWidth() - 2 * contentPaddingX);
}

VOID CContentViewController::UpdateContentHeight() {
  if (view != nullptr && contentView != nullptr) contentView->SetHeight(view->GetHeight() - 2 * contentPaddingY);
}

VOID CContentViewController::CopyMoveTracker(CDragTracker *out) {
  if (out == nullptr) return;
  *out = CDragTracker();
  // Copied field by field: taking listenerIndex along would make the copy look registered while
  // moveTracker holds the entry.
  out->target = moveTracker.target;
  out->axisMode = moveTracker.axisMode;
  out->minX = moveTracker.minX;
  out->minY = moveTracker.minY;
  out->maxX = moveTracker.maxX;
  out->maxY = moveTracker.maxY;
  out->invertedScaledY = moveTracker.invertedScaledY;
}
