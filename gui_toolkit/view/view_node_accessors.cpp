// The setters that do more than store: "repaint" asks the compositor to
// re-render the view (MarkViewDirty), "invalidate" to recompose its area.
#include "layout_manager.h"
#include "screen_compositor.h"
#include "view_node.h"

namespace {

VOID Repaint(CViewNode *view) { CScreenCompositor::GetInstance()->MarkViewDirty(view); }

// The frame-part flags and the image flag: a view with content keeps it;
// one without takes the flag as its content flag.
VOID TakeContentFlag(UINT8 *cacheContent, UINT8 v) {
  if (!*cacheContent) *cacheContent = v;
}

VOID SetFramePart(CViewNode *view, UINT8 *part, UINT8 v) {
  *part = v;
  TakeContentFlag(&view->cacheContent, v);
  Repaint(view);
}

// A field that changes the view's screen area: the old and the new area
// are recomposed.
template <typename T>
VOID ChangeArea(CViewNode *view, T *field, T v) {
  view->Invalidate();
  *field = v;
  view->Invalidate();
}

}  // namespace

VOID CViewNode::SetRotation(INT32 v) {
  ChangeArea(this, &rotation, v);
  InvalidateFlattenedAncestors(FALSE);
}

VOID CViewNode::SetPivotX(INT32 v) { ChangeArea(this, &pivotX, v); }

VOID CViewNode::SetPivotY(INT32 v) { ChangeArea(this, &pivotY, v); }

VOID CViewNode::SetAlpha(UINT8 v) {
  alpha = v;
  Invalidate();
}

VOID CViewNode::SetBackgroundColor(UINT32 v) {
  backgroundColor = v;
  cacheContent = 1;
  Repaint(this);
}

VOID CViewNode::SetForegroundColor(UINT32 v) {
  foregroundColor = v;
  cacheContent = 1;
  Repaint(this);
}

VOID CViewNode::SetFlatten(UINT8 v) {
  flatten = v;
  flattenedValid = 0;
  Invalidate();
}

VOID CViewNode::SetClipChildren(UINT8 v) {
  clipChildren = v;
  Repaint(this);
}

VOID CViewNode::SetFrameFill(UINT8 v) { SetFramePart(this, &frameFill, v); }

VOID CViewNode::SetFrameBorder(UINT8 v) { SetFramePart(this, &frameBorder, v); }

VOID CViewNode::SetFrameInner(UINT8 v) { SetFramePart(this, &frameInner, v); }

VOID CViewNode::SetHorizontalAlignment(INT32 v) {
  horizontalAlignment = v;
  ApplyAlignment();
  Repaint(this);
}

VOID CViewNode::SetVerticalAlignment(INT32 v) {
  verticalAlignment = v;
  ApplyAlignment();
  Repaint(this);
}

// A view that is hidden gives back the screen area it and its subtree
// covered, and one that is shown takes it, so that neither leaves stale
// pixels behind.
VOID CViewNode::SetVisible(UINT8 v) {
  BOOLEAN changed = (visible != 0) != (v != 0);
  if (changed && visible) InvalidateSubtree();
  visible = v;
  if (changed && visible) InvalidateSubtree();
  Repaint(this);
  if (layoutManager != nullptr) layoutManager->Layout(this);
  if (parent != nullptr) parent->RunLayout();
}

VOID CViewNode::SetOrigin(CViewNode *v) {
  origin = v;
  Repaint(this);
  SetX(x);
  SetY(y);
}

VOID CViewNode::SetGlow(UINT8 v) {
  ChangeArea(this, &glow, v);
  InvalidateFlattenedAncestors(FALSE);
}

VOID CViewNode::SetGlowSize(INT32 v) {
  ChangeArea(this, &glowSize, v);
  InvalidateFlattenedAncestors(FALSE);
}

VOID CViewNode::SetUserValue(float v) {
  userValue = v;
  Repaint(this);
}

VOID CViewNode::SetHasImage(UINT8 v) {
  hasImage = v;
  TakeContentFlag(&cacheContent, v);
  MarkDirty();
}

VOID CViewNode::SetContentScale(float v) {
  contentScale = v;
  Repaint(this);
}
