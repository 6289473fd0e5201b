// Position, size, alignment, automatic size and culling of a view.
#include "layout_manager.h"
#include "screen_compositor.h"
#include "view_controller.h"
#include "view_node.h"

namespace {

CScreenCompositor *Compositor() { return CScreenCompositor::GetInstance(); }

}  // namespace

// A view with content that is dirty and now on screen (its cache dropped
// while it was off it) is rendered on the next frame.
VOID CViewNode::RepaintIfUncovered() {
  if (dirty && cacheContent && !IsCulled()) Compositor()->MarkViewDirty(this);
}

VOID CViewNode::UpdateChildPositions(BOOLEAN horizontal) {
  for (CViewNode *child = firstChild; child != nullptr; child = child->nextSibling) {
    if (horizontal) {
      child->absoluteX = child->origin != nullptr ? child->origin->absoluteX + child->x : child->x;
    } else {
      child->absoluteY = child->origin != nullptr ? child->origin->absoluteY + child->y : child->y;
    }
    if (child->dirty && !child->IsCulled()) Compositor()->MarkViewDirty(child);
    child->UpdateChildPositions(horizontal);
  }
}

// A move along one axis: the old and new areas are recomposed, the
// subtree's absolute positions follow, and the parent lays out again when
// the position changed.
VOID CViewNode::MoveAlong(BOOLEAN horizontal, INT32 v) {
  INT32 &position = horizontal ? x : y;
  INT32 &absolute = horizontal ? absoluteX : absoluteY;
  INT32 old = position;
  Invalidate();
  position = v;
  absolute = origin == nullptr ? v : (horizontal ? origin->absoluteX : origin->absoluteY) + v;
  Invalidate();
  RepaintIfUncovered();
  UpdateChildPositions(horizontal);
  InvalidateFlattenedAncestors(TRUE);
  Notify(horizontal ? VIEW_NOTIFY_X : VIEW_NOTIFY_Y);
  if (listener != nullptr) {
    if (horizontal) {
      listener->OnXChanged();
    } else {
      listener->OnYChanged();
    }
  }
  if (v != old && parent != nullptr) parent->Relayout(!layoutExempt);
}

VOID CViewNode::SetX(INT32 v) { MoveAlong(TRUE, v); }

VOID CViewNode::SetY(INT32 v) { MoveAlong(FALSE, v); }

// A resize along one axis. The cache is dropped (it has the old size); the
// dirty flag is left as it is, so the owner's repaint decides when the
// content is drawn again.
VOID CViewNode::ResizeAlong(BOOLEAN horizontal, INT32 v) {
  INT32 &size = horizontal ? width : height;
  INT32 old = size;
  Invalidate();
  size = v;
  if (layoutManager != nullptr) layoutManager->Layout(this);
  if (parent != nullptr) parent->RunLayout();
  ReleaseCacheCanvas(cache);
  cache = nullptr;
  ApplyAlignment();
  Compositor()->MarkViewDirty(this);
  Notify(horizontal ? VIEW_NOTIFY_WIDTH : VIEW_NOTIFY_HEIGHT);
  if (listener != nullptr) {
    if (horizontal) {
      listener->UpdateContentWidth();
    } else {
      listener->UpdateContentHeight();
    }
  }
  if (v != old && parent != nullptr) parent->Relayout(!layoutExempt);
  if (keepInside) KeepInsideClipAncestor();
}

VOID CViewNode::SetWidth(INT32 v) { ResizeAlong(TRUE, v); }

VOID CViewNode::SetHeight(INT32 v) { ResizeAlong(FALSE, v); }

// Alignment within the parent, then of every child within this view. The
// centre divides with truncation toward zero.
VOID CViewNode::ApplyAlignment() {
  if (parent != nullptr) {
    switch (horizontalAlignment) {
      case VIEW_ALIGN_START:
        SetX(alignMarginX);
        break;
      case VIEW_ALIGN_CENTER:
        SetX((parent->width - width) / 2);
        break;
      case VIEW_ALIGN_END:
        SetX(parent->width - alignMarginX - width);
        break;
      default:
        break;
    }
    switch (verticalAlignment) {
      case VIEW_ALIGN_START:
        SetY(alignMarginY);
        break;
      case VIEW_ALIGN_CENTER:
        SetY((parent->height - height) / 2);
        break;
      case VIEW_ALIGN_END:
        SetY(parent->height - alignMarginY - height);
        break;
      default:
        break;
    }
  }
  for (CViewNode *child = firstChild; child != nullptr; child = child->nextSibling) child->ApplyAlignment();
}

VOID CViewNode::Relayout(BOOLEAN runLayout) {
  AutoSize();
  if (runLayout) RunLayout();
}

VOID CViewNode::RunLayout() {
  if (layoutManager != nullptr) layoutManager->Layout(this);
  Notify(VIEW_NOTIFY_LAID_OUT);
}

// The pads widen the width only; the height is the children's bottom.
VOID CViewNode::AutoSize() {
  if (!autoSize && !autoWidth && !autoHeight) return;
  INT32 maxRight = 0, maxBottom = 0;
  for (CViewNode *child = firstChild; child != nullptr; child = child->nextSibling) {
    if (!child->visible) continue;
    if (child->x + child->width > maxRight) maxRight = child->x + child->width;
    if (child->y + child->height > maxBottom) maxBottom = child->y + child->height;
  }
  if (maxRight != width && (autoSize || autoWidth)) SetWidth(maxRight + autoSizePadLeft + autoSizePadRight);
  if (maxBottom != height && (autoSize || autoHeight)) SetHeight(maxBottom);
}

CViewNode *CViewNode::FindClipAncestor() {
  for (CViewNode *v = parent; v != nullptr; v = v->parent) {
    if (v->clipChildren) return v;
  }
  return Compositor()->rootView;
}

VOID CViewNode::KeepInsideClipAncestor() {
  CViewNode *ancestor = FindClipAncestor();
  if (ancestor == nullptr) return;
  gfx::Rect a = ancestor->GetBounds(), r = GetBounds();
  if (!a.isEmpty() && !r.isEmpty() && a.contains(r)) return;
  float dx = 0, dy = 0;
  if (a.left > r.left) {
    dx = a.left - r.left;
  } else if (r.right > a.right) {
    dx = a.right - r.right;
  }
  if (a.top > r.top) {
    dy = a.top - r.top;
  } else if (r.bottom > a.bottom) {
    dy = a.bottom - r.bottom;
  }
  SetX(x + INT32(dx));
  SetY(y + INT32(dy));
}

BOOLEAN CViewNode::IsCulled() {
  if (!visible) return TRUE;
  CViewNode *root = Compositor()->rootView;
  if (root == nullptr) return FALSE;
  if (absoluteX < 0 && absoluteX + width < 0) return TRUE;
  if (absoluteX > root->width) return TRUE;
  if (absoluteY < 0 && absoluteY + height < 0) return TRUE;
  return absoluteY > root->height;
}
