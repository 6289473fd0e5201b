// CViewNode: one element of the GUI's retained scene tree. A rectangle
// with a parent and ordered children, a position relative to an origin
// view, style properties, an optional image, an optional off-screen cache
// of its own content, an optional layout manager and an optional listener
// controller that receives its drawing, input and events.
//
// Reference counts: a view starts with one reference; AddChild takes one
// for the parent, RemoveChild drops it and destroys the view at 0. A view
// destroyed tells its listener with SetView(null).
#pragma once

#include "cache_canvas.h"
#include "view_node_base.h"

// One entry of a view's observer table. Entries in use need not be adjacent: RemoveObserver
// empties one in place and AddObserver fills the first gap. A filled entry holds one reference to
// its observer.
struct VIEW_OBSERVER {
  CDeferredCall *observer;  // null = empty entry
  // Compared with a 32-bit code, so only the low 32 bits can match.
  UINT64 mask;
};

// Notify codes, matched against each observer's mask.
constexpr UINT32 VIEW_NOTIFY_X = 1;
constexpr UINT32 VIEW_NOTIFY_Y = 2;
constexpr UINT32 VIEW_NOTIFY_WIDTH = 4;
constexpr UINT32 VIEW_NOTIFY_HEIGHT = 8;
constexpr UINT32 VIEW_NOTIFY_REPAINT = 16;
// Equal to 16 + 1, so the bitwise test in Notify also matches a mask holding only the X or only
// the REPAINT bit.
constexpr UINT32 VIEW_NOTIFY_RAISED = 17;
// Equal to 16 + 2, and so matched by masks with the Y or the REPAINT bit.
constexpr UINT32 VIEW_NOTIFY_LAID_OUT = 18;

// Alignments.
constexpr INT32 VIEW_ALIGN_START = 0;
constexpr INT32 VIEW_ALIGN_CENTER = 1;
constexpr INT32 VIEW_ALIGN_END = 2;
// The default on both axes.
constexpr INT32 VIEW_ALIGN_NONE = 3;

// Both the first size of the observer table and the number of entries added when it is full.
constexpr INT32 kViewObserverStep = 100;

// The child list is intrusive: its links live in the children, so a view can be in one list at a
// time. Only the link from parent to child carries a reference. The parent, listener, childOrigin,
// activeChild and markedView pointers are stored without one, so whoever sets them must see that
// they do not outlive their target.
class CViewNode : public CViewNodeBase {
 public:
  // With a parent, the parent's AddChild holds the only reference.
  explicit CViewNode(CViewNode *parent = nullptr);
  // Meant to be reached through Release. A plain delete of a view still linked would leave the
  // parent's reference standing, and the RemoveChild made by the destructor would bring it to 0
  // and delete the view a second time.
  ~CViewNode() override;

  // Reference counting (the parent's, or the creator's for a root).
  VOID AddRef() { ++refCount; }
  // The view may be gone on return; a caller must not touch it again without a reference of its
  // own.
  VOID Release();

  // Returns the stored position without walking the tree.
  INT32 GetAbsoluteX() override { return absoluteX; }
  INT32 GetAbsoluteY() override { return absoluteY; }
  // Signed, from this view to the other: from 100 to 130 gives 30, and the reverse gives -30. A
  // null view gives 0.
  INT32 DistanceX(CViewNode *other) override;
  INT32 DistanceY(CViewNode *other) override;
  // The view's own alpha scaled by that of each ancestor, worked out anew by a walk to the root on
  // every call.
  UINT8 GetEffectiveAlpha() override;
  CViewNode *GetParent() override { return parent; }
  // Sets the back pointer and chooses the origin, but does not touch the child list; AddChild and
  // RemoveChild call it as part of their work.
  VOID SetParent(CViewNode *newParent) override;
  CViewController *GetListener() override { return listener; }
  // Links both ways, since the controller is given this view through SetView. A null controller
  // clears only the view's side.
  VOID SetListener(CViewController *controller) override;
  CViewNode *AddChild(CViewNode *child) override;
  // Separate from AddChild so that the caller decides when layout hears of the child. Without a
  // layout manager it does nothing.
  VOID OnChildAdded(CViewNode *child) override;
  // Ignores null and views that are not children of this one. The child is destroyed unless
  // somebody else holds a reference.
  VOID RemoveChild(CViewNode *child) override;
  // The front is the end of the child list and the back is its start. Moving a child changes
  // neither its parent nor its count.
  VOID MoveChildToFront(CViewNode *child) override;
  VOID BringToFront() override;
  VOID MoveChildToBack(CViewNode *child) override;
  VOID SendToBack() override;
  VOID Invalidate() override;
  VOID MarkDirty() override;
  VOID PrepareCache() override;
  VOID Draw(gfx::Canvas *canvas, INT32 rectCount, gfx::Rect *rects, const gfx::Rect &clip, INT32 offsetX,
            INT32 offsetY) override;
  VOID OnRepaintRequested() override;
  // Clears only the flag; the flattened bitmap stays allocated.
  VOID InvalidateFlattened() override { flattenedValid = 0; }
  BOOLEAN IsDirty() override { return dirty; }
  CDeferredCall *AddObserver(CDeferredCall *observer, UINT64 mask) override;
  VOID RemoveObserver(CDeferredCall *observer) override;
  // Posts the matching observers and does not run them, so callers may notify in the middle of a
  // change.
  VOID Notify(UINT32 code) override;
  VOID ReleaseCache() override;
  BOOLEAN IsCulled() override;
  gfx::Rect GetBounds() override;
  // Points into the cache record, so the result must not be kept beyond the life of that record.
  gfx::Canvas *GetCacheCanvas() override { return cache != nullptr ? &cache->canvas : nullptr; }
  VOID *GetCachePixels() override;
  BOOLEAN ContainsPoint(INT32 px, INT32 py) override;
  BOOLEAN IsOnScreen() override;
  CViewNode *GetNextSibling() override { return nextSibling; }
  // The four link setters store one pointer each. They repair no neighbour and change no count, so
  // a caller has to keep both directions of the list consistent itself.
  VOID SetNextSibling(CViewNode *v) override { nextSibling = v; }
  CViewNode *GetPrevSibling() override { return prevSibling; }
  VOID SetPrevSibling(CViewNode *v) override { prevSibling = v; }
  CViewNode *GetFirstChild() override { return firstChild; }
  VOID SetFirstChild(CViewNode *v) override { firstChild = v; }
  CViewNode *GetLastChild() override { return lastChild; }
  VOID SetLastChild(CViewNode *v) override { lastChild = v; }
  // Returns null when neither this view nor one below it has the identifier.
  CViewNode *FindById(INT32 wanted) override;
  BOOLEAN ListenerBounds(gfx::Rect *bounds) override;
  gfx::Canvas *ListenerCacheCanvas() override;
  VOID *ListenerCachePixels() override;
  BOOLEAN ListenerContainsPoint(INT32 px, INT32 py) override;
  VOID OnFocusGained() override;
  VOID OnFocusLost() override;
  VOID KeepInsideClipAncestor() override;
  CViewNode *HitTest(INT32 px, INT32 py, BOOLEAN filtered) override;
  CViewNode *FindClipAncestor() override;
  VOID AutoSize() override;
  VOID Relayout(BOOLEAN runLayout) override;
  VOID RunLayout() override;
  CLayoutManager *GetLayoutManager() override { return layoutManager; }
  // Takes a reference and lays the view out immediately. The result is the manager in force, which
  // for a null argument is the one set before.
  CLayoutManager *SetLayoutManager(CLayoutManager *manager) override;
  VOID BroadcastEvent(UINT32 code) override;
  VOID SendEvent(UINT32 code) override;
  VOID PostEvent(UINT32 code) override;
  CViewNode *FindNextFocusable(CViewNode *start) override;
  CViewNode *FindPrevFocusable(CViewNode *start) override;
  CViewNode *GetActiveChild() override { return activeChild; }
  // Does not check that the view is a child of this one.
  VOID SetActiveChild(CViewNode *child) override { activeChild = child; }
  // Copies 20 floats, so the caller's array may go away afterwards. Null leaves the matrix as it
  // is, and useColorMatrix is not switched on here.
  VOID SetColorMatrix(const float *matrix) override;
  VOID SetImage(const EFI_GUID *package, UINT16 imageId) override;
  VOID SetImageFromMemory(const VOID *data, UINTN size, const UINT8 *key) override;
  gfx::Bitmap *GetImage() override { return image; }
  BOOLEAN HandleAction(UINT32 action) override;
  VOID OnPointerAux(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerDown(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerUpElsewhere(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnOtherButton(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnDrag(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnTimer(UINT32 parameter) override;
  VOID UpdateActivePath() override;

  // Accessor pairs. Plain setters only store; the others say what else
  // they do in view_node_accessors.cpp.
  INT32 GetId() override { return id; }
  // Uniqueness is not checked; FindById settles duplicates by tree order.
  VOID SetId(INT32 v) override { id = v; }
  INT32 GetX() override { return x; }
  VOID SetX(INT32 v) override;
  INT32 GetY() override { return y; }
  VOID SetY(INT32 v) override;
  INT32 GetWidth() override { return width; }
  VOID SetWidth(INT32 v) override;
  INT32 GetHeight() override { return height; }
  VOID SetHeight(INT32 v) override;
  INT32 GetRotation() override { return rotation; }
  VOID SetRotation(INT32 v) override;
  INT32 GetPivotX() override { return pivotX; }
  VOID SetPivotX(INT32 v) override;
  INT32 GetPivotY() override { return pivotY; }
  VOID SetPivotY(INT32 v) override;
  UINT8 GetAlpha() override { return alpha; }
  VOID SetAlpha(UINT8 v) override;
  UINT32 GetBackgroundColor() override { return backgroundColor; }
  VOID SetBackgroundColor(UINT32 v) override;
  UINT32 GetForegroundColor() override { return foregroundColor; }
  VOID SetForegroundColor(UINT32 v) override;
  UINT8 GetFlatten() override { return flatten; }
  VOID SetFlatten(UINT8 v) override;
  UINT8 GetFocusable() override { return focusable; }
  VOID SetFocusable(UINT8 v) override { focusable = v; }
  UINT8 GetKeyPassThrough() override { return keyPassThrough; }
  VOID SetKeyPassThrough(UINT8 v) override { keyPassThrough = v; }
  UINT8 GetClipChildren() override { return clipChildren; }
  VOID SetClipChildren(UINT8 v) override;
  UINT8 GetContainerFlag() override { return containerFlag; }
  VOID SetContainerFlag(UINT8 v) override { containerFlag = v; }
  UINT8 GetEnabled() override { return enabled; }
  VOID SetEnabled(UINT8 v) override { enabled = v; }
  UINT8 GetFrameFill() override { return frameFill; }
  VOID SetFrameFill(UINT8 v) override;
  UINT8 GetFrameBorder() override { return frameBorder; }
  VOID SetFrameBorder(UINT8 v) override;
  UINT8 GetFrameInner() override { return frameInner; }
  VOID SetFrameInner(UINT8 v) override;
  INT32 GetHorizontalAlignment() override { return horizontalAlignment; }
  VOID SetHorizontalAlignment(INT32 v) override;
  INT32 GetVerticalAlignment() override { return verticalAlignment; }
  VOID SetVerticalAlignment(INT32 v) override;
  UINT8 GetVisible() override { return visible; }
  VOID SetVisible(UINT8 v) override;
  UINT8 GetIgnoreChildOrigin() override { return ignoreChildOrigin; }
  // Read by SetParent, so a change made after the view was attached has no effect until it is
  // attached again.
  VOID SetIgnoreChildOrigin(UINT8 v) override { ignoreChildOrigin = v; }
  CViewNode *GetChildOrigin() override { return childOrigin; }
  // Lent to children as they are attached; children already in the list keep the origin they have.
  VOID SetChildOrigin(CViewNode *v) override { childOrigin = v; }
  CViewNode *GetOrigin() override { return origin; }
  VOID SetOrigin(CViewNode *v) override;
  UINT8 GetGlow() override { return glow; }
  VOID SetGlow(UINT8 v) override;
  INT32 GetTextBlurStyle() override { return textBlurStyle; }
  VOID SetTextBlurStyle(INT32 v) override { textBlurStyle = v; }
  INT32 GetGlowSize() override { return glowSize; }
  VOID SetGlowSize(INT32 v) override;
  INT32 GetAlignMarginX() override { return alignMarginX; }
  VOID SetAlignMarginX(INT32 v) override { alignMarginX = v; }
  INT32 GetAlignMarginY() override { return alignMarginY; }
  VOID SetAlignMarginY(INT32 v) override { alignMarginY = v; }
  float GetUserValue() override { return userValue; }
  VOID SetUserValue(float v) override;
  UINT8 GetHitTarget() override { return hitTarget; }
  VOID SetHitTarget(UINT8 v) override { hitTarget = v; }
  UINT8 GetBlurBackdrop() override { return blurBackdrop; }
  VOID SetBlurBackdrop(UINT8 v) override { blurBackdrop = v; }
  // The name given to SetImageByName is not kept, so there is none to return.
  const CHAR8 *GetImageName() override { return nullptr; }
  VOID SetImageByName(const CHAR8 *name) override;
  UINT8 GetHasImage() override { return hasImage; }
  VOID SetHasImage(UINT8 v) override;
  UINT8 GetCacheContent() override { return cacheContent; }
  VOID SetCacheContent(UINT8 v) override { cacheContent = v; }
  UINT8 GetOpaque() override { return opaque; }
  VOID SetOpaque(UINT8 v) override { opaque = v; }
  UINT8 GetLayoutExempt() override { return layoutExempt; }
  VOID SetLayoutExempt(UINT8 v) override { layoutExempt = v; }
  UINT8 GetAuxFlag() override { return auxFlag; }
  VOID SetAuxFlag(UINT8 v) override { auxFlag = v; }
  INT32 GetAutoSizePadLeft() override { return autoSizePadLeft; }
  VOID SetAutoSizePadLeft(INT32 v) override { autoSizePadLeft = v; }
  INT32 GetAutoSizePadRight() override { return autoSizePadRight; }
  VOID SetAutoSizePadRight(INT32 v) override { autoSizePadRight = v; }
  UINT8 GetAutoSize() override { return autoSize; }
  VOID SetAutoSize(UINT8 v) override { autoSize = v; }
  UINT8 GetAutoWidth() override { return autoWidth; }
  VOID SetAutoWidth(UINT8 v) override { autoWidth = v; }
  UINT8 GetAutoHeight() override { return autoHeight; }
  VOID SetAutoHeight(UINT8 v) override { autoHeight = v; }
  UINT8 GetKeepInside() override { return keepInside; }
  VOID SetKeepInside(UINT8 v) override { keepInside = v; }
  UINT8 GetUseColorMatrix() override { return useColorMatrix; }
  VOID SetUseColorMatrix(UINT8 v) override { useColorMatrix = v; }
  float GetContentScale() override { return contentScale; }
  VOID SetContentScale(float v) override;
  UINT8 GetKeepCacheContent() override { return keepCacheContent; }
  // Stores the flag without touching a cache that exists already.
  VOID SetKeepCacheContent(UINT8 v) override { keepCacheContent = v; }
  CViewNode *GetMarkedView() override { return markedView; }
  VOID SetMarkedView(CViewNode *v) override { markedView = v; }
  UINT8 GetTrackActivePath() override { return trackActivePath; }
  VOID SetTrackActivePath(UINT8 v) override { trackActivePath = v; }
  UINT8 GetOnActivePath() override { return onActivePath; }
  VOID SetOnActivePath(UINT8 v) override { onActivePath = v; }

  // Not operations of the table: helpers of the algorithms.
  VOID ApplyAlignment();
  VOID InvalidateFlattenedAncestors(BOOLEAN fromParent);
  // Draws the subtree into a new flattened bitmap.
  VOID RenderFlattened();
  // Invalidates the area of this view and of every visible view under it.
  VOID InvalidateSubtree();

  CViewNode *parent = nullptr;
  // Null together with lastChild when there are no children; AddChild relies on that and tests
  // only this one.
  CViewNode *firstChild = nullptr;
  CViewNode *lastChild = nullptr;
  // Null at the tail, and both sibling links are null once the view is unlinked.
  CViewNode *nextSibling = nullptr;
  CViewNode *prevSibling = nullptr;
  UINT8 dirty = 0;
  // Not counted. The destructor calls SetView(null) on it so that the controller does not keep a
  // pointer to a dead view.
  CViewController *listener = nullptr;
  // Owned; null while the view has no cache, and released by the destructor.
  CACHE_CANVAS *cache = nullptr;
  UINT8 flattenedValid = 0;
  // Owned by the view and deleted with it, unlike `image`.
  gfx::Bitmap *flattenedBitmap = nullptr;
  // Kept ready so that bounds, hit tests and distances need no walk up the tree.
  INT32 absoluteX = 0;
  INT32 absoluteY = 0;
  // Holds one reference, taken in SetLayoutManager and dropped first thing in the destructor.
  CLayoutManager *layoutManager = nullptr;
  // Uncounted, and not cleared by RemoveChild, so it has to be reset by whoever removes that
  // child.
  CViewNode *activeChild = nullptr;
  INT32 id = 0;
  INT32 x = 0;
  INT32 y = 0;
  INT32 width = 0;
  INT32 height = 0;
  INT32 rotation = 0;
  INT32 pivotX = 0;
  INT32 pivotY = 0;
  // 255 is neutral: in GetEffectiveAlpha, a x 255 / 255 gives a again.
  UINT8 alpha = 255;
  UINT32 backgroundColor = 0;
  // Stays 0 only for a view made without a parent; otherwise the constructor copies the parent's.
  UINT32 foregroundColor = 0;
  UINT8 flatten = 0;
  UINT8 focusable = 0;
  UINT8 keyPassThrough = 0;
  UINT8 clipChildren = 0;
  UINT8 containerFlag = 0;
  UINT8 enabled = 0;
  UINT8 frameFill = 0;
  UINT8 frameBorder = 1;
  UINT8 frameInner = 1;
  INT32 horizontalAlignment = VIEW_ALIGN_NONE;
  INT32 verticalAlignment = VIEW_ALIGN_NONE;
  // Views start visible; one that should appear later, like the tooltip's box, must be hidden
  // explicitly.
  UINT8 visible = 1;
  UINT8 ignoreChildOrigin = 0;
  // Where set, children attached without an origin of their own are positioned from this view
  // instead of from their parent.
  CViewNode *childOrigin = nullptr;
  // Set anew by each SetParent, to the parent or to its childOrigin.
  CViewNode *origin = nullptr;
  UINT8 glow = 0;
  INT32 textBlurStyle = 0;
  INT32 glowSize = 0;
  INT32 alignMarginX = 0;
  INT32 alignMarginY = 0;
  float userValue = 0;
  UINT8 hitTarget = 0;
  UINT8 blurBackdrop = 0;
  UINT8 hasImage = 0;
  UINT8 cacheContent = 0;
  UINT8 opaque = 0;
  UINT8 layoutExempt = 0;
  UINT8 auxFlag = 0;
  INT32 autoSizePadLeft = 0;
  INT32 autoSizePadRight = 0;
  UINT8 autoSize = 0;
  UINT8 autoWidth = 0;
  UINT8 autoHeight = 0;
  UINT8 keepInside = 0;
  UINT8 useColorMatrix = 0;
  float contentScale = 1.0f;
  UINT8 keepCacheContent = 0;
  CViewNode *markedView = nullptr;
  UINT8 trackActivePath = 0;
  UINT8 onActivePath = 0;
  // Entries allocated, 0 until the first AddObserver and then a multiple of kViewObserverStep. It
  // does not shrink when observers leave.
  INT32 observerCapacity = 0;
  // Entries in use, never more than the capacity. Notify ends its scan by it, so it must change
  // together with the table.
  INT32 observerCount = 0;
  VIEW_OBSERVER *observers = nullptr;
  gfx::Bitmap *image = nullptr;  // owned by the image caches
  // The size of `image`, stored with it by TakeImage; 0 when there is no image.
  INT32 imageWidth = 0;
  INT32 imageHeight = 0;
  // All zero until SetColorMatrix fills it, so the matrix should be set before useColorMatrix is
  // turned on.
  float colorMatrix[20] = {};
  // The first reference is the creator's. When a parent is given, the constructor passes it on,
  // and the creator must not release the view itself.
  INT32 refCount = 1;

 private:
  // The new absolute position of every view under this one, from its own
  // origin, asking for a repaint of each that is dirty and on screen.
  VOID UpdateChildPositions(BOOLEAN horizontal);
  VOID RepaintIfUncovered();
  VOID MoveAlong(BOOLEAN horizontal, INT32 v);
  VOID ResizeAlong(BOOLEAN horizontal, INT32 v);
  VOID DrawCacheParts(gfx::Canvas *canvas, const gfx::Bitmap &bitmap, INT32 rectCount, const gfx::Rect *rects,
                      const gfx::Rect &bounds, INT32 offsetX, INT32 offsetY, UINT8 effectiveAlpha,
                      BOOLEAN withColorMatrix);
  // The common end of the three image setters: stores the image and its size, then marks the view
  // dirty.
  VOID TakeImage(gfx::Bitmap *bitmap);
};
