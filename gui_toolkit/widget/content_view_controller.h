// CContentViewController: a controller with a main view and a content
// view placed at a padding inside it (the content clips its children),
// which paints a three-part rounded frame (blurred glow, border, fill) and
// feeds one of three embedded gesture trackers from its pointer handlers.
#pragma once

#include "drag_tracker.h"
#include "kinetic_scroller.h"
#include "view_controller.h"

class CContentViewController : public CViewController {
 public:
  // The main view under `parent` (announced to the parent's layout
  // manager, `cacheContent` set) and the content view inside it.
  explicit CContentViewController(CViewNode *parent);

  // The override of Draw is PaintFrame.
  VOID Draw(gfx::Canvas *canvas) override { PaintFrame(canvas); }
  VOID OnPointerDown(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  // The content view takes the main view's size less twice the padding.
  VOID UpdateContentWidth() override;
  VOID UpdateContentHeight() override;
  ~CContentViewController() override;
  CContentViewController *AsContentViewController() override { return this; }
  // (GetScrollerSettings) Fills *out with a fresh drag tracker holding
  // moveTracker's settings (target, axis, limits); not registered.
  virtual VOID CopyMoveTracker(CDragTracker *out);

  // The frame inside `frameMargin` of the main view: glow (frameFill),
  // border (frameBorder), fill (frameInner), in that order.
  VOID PaintFrame(gfx::Canvas *canvas);

  INT32 contentPaddingX = 30;
  INT32 contentPaddingY = 30;
  UINT32 frameColor = 0x80FFFFFF;  // fill of the inner part
  UINT32 textColor = 0xFF404040;   // the border part's colour
  UINT32 glowColor = 0xFF000000;
  INT32 cornerRadius = 5;
  INT32 frameMargin = 10;
  UINT8 dragMoves = 0;  // which tracker the pointer feeds, checked in order
  UINT8 dragResizes = 0;
  UINT8 dragScrolls = 0;
  CDragTracker moveTracker;
  CResizeTracker resizeTracker;
  CKineticScroller scroller{GESTURE_AXIS_BOTH};
  CViewNode *contentView = nullptr;
};
