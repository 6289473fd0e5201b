// CScreenCompositor: turns changes in the view tree into pixels on the
// display. Views ask for a re-render of their caches (MarkViewDirty) or a
// recomposition of a screen area (InvalidateView); the compositor keeps up
// to 40 dirty rectangles, composes the tree into its screen bitmap only
// inside them and copies exactly those rectangles to the Graphics Output
// Protocol. Loop callback type 1 renders the caches, type 2 composes and
// presents.
#pragma once

#include "bitmap.h"
#include "canvas.h"
#include "driver_runtime.h"
#include "gui_loop_interfaces.h"
#include "uefi/uefi.h"

class CViewNode;

constexpr INT32 kDirtyRectSlots = 40;

class CScreenCompositor final : public PoolAllocated, public CLoopCallback {
 public:
  static CScreenCompositor *GetInstance();

  // Asks for the view's content to be rendered again on the next frame.
  VOID MarkViewDirty(CViewNode *view);
  // Adds the view's screen area (grown by its glow, rotated with it) to the
  // dirty rectangles and asks for a present.
  VOID InvalidateView(CViewNode *view);
  VOID OnLoopCallback(UINT32 type, UINT32 value) override;

  UINT8 suspended = 0;  // composed rectangles are not copied to the display
  UINT8 presentRequested = 0;
  UINT8 frameRequested = 0;
  UINT32 prepareCallbackIndex = 0;
  UINT32 presentCallbackIndex = 0;
  CViewNode *rootView = nullptr;  // nothing is invalidated while it is null
  CViewNode *cursorView = nullptr;
  CViewNode *tooltipView = nullptr;
  CViewNode *focusContext = nullptr;  // set by the page code; takes keys nobody has
  gfx::Bitmap screenBitmap;
  gfx::Canvas canvas;
  INT32 dirtyCount = 0;
  gfx::Rect dirtyRects[kDirtyRectSlots] = {};
  gfx::Rect screenRect = {0, 0, 0, 0};
  UINT8 backdropBlurred = 0;  // the last present blurred a backdrop
  // Per dirty rectangle, while a present composes: the topmost view whose
  // cache covers it opaquely, where its composition starts (null: at the
  // bottom). Views drawn before it are hidden there and skipped.
  CViewNode *coverOf[kDirtyRectSlots] = {};
  UINT64 pixelsComposed = 0;  // cache pixels the last present drew

 private:
  VOID AddDirtyRect(gfx::Rect r);
  VOID Present();
};

extern CScreenCompositor *gScreenCompositor;
