// CViewNodeBase: the interface of a view node. Every operation does
// nothing and returns 0; CViewNode gives them their behaviour.
#pragma once

#include "driver_runtime.h"
#include "gfx_geometry.h"
#include "uefi/uefi.h"

namespace gfx {
// Declares the virtual operations through which views are linked into a tree, positioned, drawn
// and sent events. Content passes through two calls: PrepareCache renders it into a view's cache,
// then Draw composes the caches within a set of rectangles. Two macro lists generate the field
// accessors around an image pair written by hand, so one list entry yields a getter and a setter.
// The order of declarations sets the order of the virtual table, so everything that calls through
// the class has to be built against the same order.
class Bitmap;
class Canvas;
}  // namespace gfx

// Forward declarations are enough because these classes appear below only as pointers; gfx::Rect
// is returned by value and needs its full definition.
class CDeferredCall;
class CLayoutManager;
class CViewController;
class CViewNode;

// No operation is pure, so an override whose signature drifts from the one here still compiles, as
// a new function, and calls through the base keep reaching the empty default. Marking overrides
// with override turns that into a compile error.
class CViewNodeBase : public PoolAllocated {
 public:
  virtual ~CViewNodeBase() = default;
  virtual INT32 GetAbsoluteX() { return 0; }
  virtual INT32 GetAbsoluteY() { return 0; }
  virtual INT32 DistanceX(CViewNode *) { return 0; }
  virtual INT32 DistanceY(CViewNode *) { return 0; }
  virtual UINT8 GetEffectiveAlpha() { return 0; }
  virtual CViewNode *GetParent() { return nullptr; }
  virtual VOID SetParent(CViewNode *) {}
  virtual CViewController *GetListener() { return nullptr; }
  virtual VOID SetListener(CViewController *) {}
  virtual CViewNode *AddChild(CViewNode *) { return nullptr; }
  virtual VOID OnChildAdded(CViewNode *) {}
  virtual VOID RemoveChild(CViewNode *) {}
  virtual VOID MoveChildToFront(CViewNode *) {}
  virtual VOID BringToFront() {}
  virtual VOID MoveChildToBack(CViewNode *) {}
  virtual VOID SendToBack() {}
  virtual VOID Invalidate() {}
  virtual VOID MarkDirty() {}
  // Has to run before Draw, which copies from existing caches and does not create a missing one.
  virtual VOID PrepareCache() {}
  // The arguments are the target canvas, the rectangle count, the rectangles, the clip, and the
  // screen x and y that the canvas origin stands for. The rectangles are not const because a view
  // with a blurred backdrop overwrites the first one.
  virtual VOID Draw(gfx::Canvas *, INT32, gfx::Rect *, const gfx::Rect &, INT32, INT32) {}
  virtual VOID OnRepaintRequested() {}
  virtual VOID InvalidateFlattened() {}
  virtual BOOLEAN IsDirty() { return FALSE; }
  virtual CDeferredCall *AddObserver(CDeferredCall *, UINT64) { return nullptr; }
  virtual VOID RemoveObserver(CDeferredCall *) {}
  virtual VOID Notify(UINT32) {}
  virtual VOID ReleaseCache() {}
  // TRUE for a hidden view or one wholly beyond the root's edges. Touching an edge does not count:
  // at x -100 with width 100 the right edge is 0, which is not below 0, so the view is kept.
  virtual BOOLEAN IsCulled() { return FALSE; }
  virtual gfx::Rect GetBounds() { return gfx::Rect{0, 0, 0, 0}; }
  virtual gfx::Canvas *GetCacheCanvas() { return nullptr; }
  // Not a plain getter in CViewNode: it marks the view as having content and creates the cache if
  // there is none, so a call can allocate and can still return null.
  virtual VOID *GetCachePixels() { return nullptr; }
  virtual BOOLEAN ContainsPoint(INT32, INT32) { return FALSE; }
  virtual BOOLEAN IsOnScreen() { return FALSE; }
  virtual CViewNode *GetNextSibling() { return nullptr; }
  virtual VOID SetNextSibling(CViewNode *) {}
  virtual CViewNode *GetPrevSibling() { return nullptr; }
  virtual VOID SetPrevSibling(CViewNode *) {}
  virtual CViewNode *GetFirstChild() { return nullptr; }
  virtual VOID SetFirstChild(CViewNode *) {}
  virtual CViewNode *GetLastChild() { return nullptr; }
  virtual VOID SetLastChild(CViewNode *) {}
  virtual CViewNode *FindById(INT32) { return nullptr; }
  virtual BOOLEAN ListenerBounds(gfx::Rect *) { return FALSE; }
  virtual gfx::Canvas *ListenerCacheCanvas() { return nullptr; }
  virtual VOID *ListenerCachePixels() { return nullptr; }
  virtual BOOLEAN ListenerContainsPoint(INT32, INT32) { return FALSE; }
  virtual VOID OnFocusGained() {}
  virtual VOID OnFocusLost() {}
  // Shifts the view by the amount it sticks out. With a clip ancestor spanning 0 to 100, a view at
  // 90 of width 20 ends at 110 and moves by -10 to 80. If it overhangs on both sides, the left and
  // top edges win.
  virtual VOID KeepInsideClipAncestor() {}
  virtual CViewNode *HitTest(INT32, INT32, BOOLEAN) { return nullptr; }
  // The search starts at the parent, so a view's own clip flag is ignored; without a clipping
  // ancestor the result is the root view, which may be null.
  virtual CViewNode *FindClipAncestor() { return nullptr; }
  // Hidden children do not count. A rightmost child at x 10 of width 50, with pads of 5 and 5,
  // gives a width of 70.
  virtual VOID AutoSize() {}
  // Sizes first, so that the layout sees the new size; FALSE leaves the layout out, which is what
  // a layout-exempt child passes when it moves or is resized.
  virtual VOID Relayout(BOOLEAN) {}
  virtual VOID RunLayout() {}
  virtual CLayoutManager *GetLayoutManager() { return nullptr; }
  virtual CLayoutManager *SetLayoutManager(CLayoutManager *) { return nullptr; }
  virtual VOID BroadcastEvent(UINT32) {}
  virtual VOID SendEvent(UINT32) {}
  // An empty operation that still occupies a place in the virtual table; removing it would shift
  // the ones declared after it.
  virtual VOID Reserved1() {}
  virtual VOID PostEvent(UINT32) {}
  virtual CViewNode *FindNextFocusable(CViewNode *) { return nullptr; }
  virtual CViewNode *FindPrevFocusable(CViewNode *) { return nullptr; }
  virtual CViewNode *GetActiveChild() { return nullptr; }
  virtual VOID SetActiveChild(CViewNode *) {}
  virtual VOID SetColorMatrix(const float *) {}
  virtual VOID SetImage(const EFI_GUID *, UINT16) {}
  virtual VOID SetImageFromMemory(const VOID *, UINTN, const UINT8 *) {}
  virtual gfx::Bitmap *GetImage() { return nullptr; }
  virtual BOOLEAN HandleAction(UINT32) { return FALSE; }
  virtual VOID Reserved2() {}
  virtual VOID Reserved3() {}
  virtual VOID OnPointerAux(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnPointerDown(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnPointerUp(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnClick(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnPointerUpElsewhere(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnRightDown(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnRightUp(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnOtherButton(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnButton6(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnButton7(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnButton8(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnDrag(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnPointerEnter(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID OnPointerLeave(INT32, INT32, UINT32, CViewNode *) {}
  virtual VOID Reserved4() {}
  virtual VOID Reserved5() {}
  virtual VOID Reserved6() {}
  virtual VOID Reserved7() {}
  virtual VOID OnTimer(UINT32) {}
  virtual VOID UpdateActivePath() {}

// The accessor pairs (Get and Set of each field), getter first, in the
// order of the fields' table.
// clang-format off
#define GUI_VIEW_ACCESSORS_BEFORE_IMAGE(M)                                                         \
  M(INT32, Id) M(INT32, X) M(INT32, Y) M(INT32, Width) M(INT32, Height) M(INT32, Rotation)         \
  M(INT32, PivotX) M(INT32, PivotY) M(UINT8, Alpha) M(UINT32, BackgroundColor)                     \
  M(UINT32, ForegroundColor) M(UINT8, Flatten) M(UINT8, Focusable) M(UINT8, KeyPassThrough)        \
  M(UINT8, ClipChildren) M(UINT8, ContainerFlag) M(UINT8, Enabled) M(UINT8, FrameFill)             \
  M(UINT8, FrameBorder) M(UINT8, FrameInner) M(INT32, HorizontalAlignment)                         \
  M(INT32, VerticalAlignment) M(UINT8, Visible) M(UINT8, IgnoreChildOrigin)                        \
  M(CViewNode *, ChildOrigin) M(CViewNode *, Origin) M(UINT8, Glow) M(INT32, TextBlurStyle)        \
  M(INT32, GlowSize) M(INT32, AlignMarginX) M(INT32, AlignMarginY) M(float, UserValue)             \
  M(UINT8, HitTarget) M(UINT8, BlurBackdrop)
// Kept apart from the first list so that the image pair can sit between the two. Moving an entry
// across the gap, or within a list, changes the order of the virtual functions. Both lists stay
// defined after this header, unlike the macro that expands them here.
#define GUI_VIEW_ACCESSORS_AFTER_IMAGE(M)                                                          \
  M(UINT8, HasImage) M(UINT8, CacheContent) M(UINT8, Opaque) M(UINT8, LayoutExempt)                \
  M(UINT8, AuxFlag) M(INT32, AutoSizePadLeft) M(INT32, AutoSizePadRight) M(UINT8, AutoSize)        \
  M(UINT8, AutoWidth) M(UINT8, AutoHeight) M(UINT8, KeepInside) M(UINT8, UseColorMatrix)           \
  M(float, ContentScale) M(UINT8, KeepCacheContent) M(CViewNode *, MarkedView)                     \
  M(UINT8, TrackActivePath) M(UINT8, OnActivePath)
// M(INT32, Rotation) becomes GetRotation, returning 0, and SetRotation(INT32), ignoring its
// argument. The empty braces value-initialise whatever type is named, so the same body serves
// integers, floats and pointers.
#define GUI_VIEW_BASE_ACCESSOR(type, name) \
  virtual type Get##name() { return {}; } \
  virtual VOID Set##name(type) {}
  GUI_VIEW_ACCESSORS_BEFORE_IMAGE(GUI_VIEW_BASE_ACCESSOR)
  // The image pair: no getter of its own, the setter loads by file name.
  virtual const CHAR8 *GetImageName() { return nullptr; }
  // The pair cannot come from the lists, since the macro would build both names from one stem and
  // these differ.
  virtual VOID SetImageByName(const CHAR8 *) {}
  GUI_VIEW_ACCESSORS_AFTER_IMAGE(GUI_VIEW_BASE_ACCESSOR)
#undef GUI_VIEW_BASE_ACCESSOR
  // clang-format on
};
