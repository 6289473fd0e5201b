// CScrollBar: the scrolling viewport of the lists. Its view clips a larger
// content view that the user drags and flings through an embedded kinetic
// scroller, within limits that never leave a gap; in vertical mode it
// paints a thin thumb; it relays its content's navigation events to the
// container around it.
#pragma once

#include "deferred_call.h"
#include "kinetic_scroller.h"
#include "view_controller.h"

constexpr INT32 kThumbWidth = 3;
constexpr INT32 kThumbRightGap = 10;  // from the view's right edge to the thumb
constexpr INT32 kThumbFallbackLength = 10;

class CScrollBar;

// An observer of a view that calls back into its scroll bar (or nothing
// once the scroll bar has gone).
class CScrollBarObserver : public CDeferredCall {
 public:
  CScrollBarObserver(CScrollBar *owner, BOOLEAN limits) : owner(owner), limits(limits) {}
  VOID Invoke() override;
  CScrollBar *owner;
  BOOLEAN limits;  // recompute the limits; else repaint the scroll bar
};

class CScrollBar : public CViewController {
 public:
  // The view under `parent` (announced to its layout manager), clipping,
  // hit-testable, with content of its own; `mode` is the scroller's axis
  // (0 horizontal, 1 vertical with a thumb, 2 both).
  CScrollBar(CViewNode *parent, INT32 mode);
  ~CScrollBar() override;

  // `content` becomes what the scroller moves, limits set and kept.
  VOID AttachToView(CViewNode *content);
  VOID Draw(gfx::Canvas *canvas) override;
  // A press on the thumb drags the content the other way, scaled.
  VOID OnPointerDown(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  BOOLEAN HandleAction(UINT32) override { return FALSE; }
  VOID UpdateContentWidth() override;
  VOID UpdateContentHeight() override;
  // Navigation, focus and children-changed events go on to the container.
  VOID HandleEvent(UINT32 code) override;

  // The thumb's top and length in vertical mode; FALSE when there is none
  // (the content is no taller than the view).
  BOOLEAN Thumb(INT32 *top, INT32 *length);
  // Both limit sets on one axis from the view's and the content's sizes.
  VOID UpdateLimits(BOOLEAN horizontal);

  INT32 scrollMode;
  CKineticScroller scroller;
  CViewNode *contentView = nullptr;

 private:
  CScrollBarObserver *repaintObserver = nullptr;
  CScrollBarObserver *limitObserver = nullptr;
};
