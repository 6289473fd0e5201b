// CViewController: the base of every object that gives a view behaviour.
// A controller is its main view's listener: the view forwards drawing,
// input, focus, geometry and events to it. Pointer events that a
// controller does not take pass on to its view's parent.
//
// Reference counts: constructed with 2; the creator drops one, and the
// other belongs to the view, which drops it by SetView(null) when it is
// destroyed.
#pragma once

#include "driver_runtime.h"
#include "gfx_geometry.h"
#include "uefi/uefi.h"

namespace gfx {
class Canvas;
}

class CContentViewController;
class CViewNode;
class CWidget;

class CViewController : public PoolAllocated {
 public:
  CViewController() = default;

  virtual CViewNode *GetView() { return view; }
  virtual VOID SetView(CViewNode *newView);
  // Paints the view's content into its cache canvas.
  virtual VOID Draw(gfx::Canvas *canvas) { (void)canvas; }
  virtual VOID OnPointerAux(INT32 x, INT32 y, UINT32 flags, CViewNode *target);
  virtual VOID OnPointerDown(INT32 x, INT32 y, UINT32 flags, CViewNode *target);
  virtual VOID OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target);
  virtual VOID OnPointerUpElsewhere(INT32 x, INT32 y, UINT32 flags, CViewNode *target);
  virtual VOID OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target);
  virtual VOID Reserved1() {}
  virtual VOID Reserved2() {}
  virtual VOID OnOtherButton(INT32 x, INT32 y, UINT32 flags, CViewNode *target);
  virtual VOID Reserved3() {}
  virtual VOID Reserved4() {}
  virtual VOID Reserved5() {}
  virtual VOID OnDrag(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
    (void)x, (void)y, (void)flags, (void)target;
  }
  virtual VOID OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target);
  virtual VOID OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target);
  virtual VOID Reserved6() {}
  virtual VOID Reserved7() {}
  virtual VOID Reserved8() {}
  virtual VOID Reserved9() {}
  // True when the action was used.
  virtual BOOLEAN HandleAction(UINT32 action) {
    (void)action;
    return FALSE;
  }
  virtual VOID OnFocusGained() {}
  virtual VOID OnFocusLost() {}
  virtual VOID OnXChanged() {}
  virtual VOID OnYChanged() {}
  // Called after the view's width or height changed.
  virtual VOID UpdateContentWidth() {}
  virtual VOID UpdateContentHeight() {}
  virtual VOID OnTimer(UINT32 parameter) { (void)parameter; }
  virtual BOOLEAN QueryBounds(gfx::Rect *bounds) {
    (void)bounds;
    return FALSE;
  }
  virtual gfx::Canvas *QueryCacheCanvas() { return nullptr; }
  virtual VOID *QueryCachePixels() { return nullptr; }
  virtual BOOLEAN QueryContainsPoint(INT32 x, INT32 y) {
    (void)x, (void)y;
    return FALSE;
  }
  virtual VOID HandleEvent(UINT32 code) { (void)code; }
  virtual VOID RefreshActivePathFlag() {}
  // True when the controller has a type tag and it is `tag`.
  virtual BOOLEAN IsKindOf(const VOID *tag) { return typeTag != nullptr && typeTag == tag; }
  virtual ~CViewController() = default;
  virtual VOID SetTypeTag(const VOID *tag) { typeTag = tag; }
  virtual const VOID *GetTypeTag() { return typeTag; }
  // The controller as a content-view controller or as a widget (each
  // answers itself), so that callers reach their members only on them; null
  // for any other controller. A content-view controller answers already
  // while its constructor announces its view.
  virtual CContentViewController *AsContentViewController() { return nullptr; }
  virtual CWidget *AsWidget() { return nullptr; }

  VOID AddRef() { ++refCount; }
  // Drops one reference; the last one destroys the controller.
  VOID Release();

  const VOID *typeTag = nullptr;
  CViewNode *view = nullptr;
  INT32 refCount = 2;
};
